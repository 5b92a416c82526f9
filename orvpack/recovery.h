// What an interrupted run left behind is put right before anything else
// happens: a conference whose new files were being put in place (a journal
// exists) is finished; new files of a conference that was still being
// copied are deleted, which leaves that conference as it was; last-read
// changes an interrupted /R run had listed are applied to USERS.SUP.
#pragma once

#include <cstdio>

class PackerScreen;
class SupplementalFile;

// Ends the run with a fatal message when a journaled conference cannot be
// finished (its files are then left for the next run).
void RecoverInterruptedPack(std::FILE* mconf_stream, const SupplementalFile& supplemental,
                            const PackerScreen& screen);
