// What an interrupted run left behind is put right before anything else
// happens: a conference whose new files were being put in place (a journal
// exists) is finished; new files of a conference that was still being
// copied are deleted, which leaves that conference as it was; last-read
// changes an interrupted /R run had listed are applied to USERS.SUP.
#pragma once

#include <cstdio>
#include <string>

class PackerScreen;
class SupplementalFile;
namespace installation {
class Installation;
}

// Ends the run with a fatal message when a journaled conference cannot be
// finished (its files are then left for the next run).
void RecoverInterruptedPack(const installation::Installation& installation,
                            std::FILE* mconf_stream, const SupplementalFile& supplemental,
                            const PackerScreen& screen);

// A post of orvmsg that was killed (its journal MWORK\ORVMSG.JNL is there
// while this run holds the run lock, so no orvmsg is at work) is taken back
// as orvmsg itself would on its next run, before anything is packed. Ends
// the run with a fatal message when it cannot be taken back.
void TakeBackUnfinishedPost(const std::string& mwork_host_dir, const PackerScreen& screen);
