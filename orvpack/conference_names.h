// Names of a conference's files in MWORK: the live files and the backups the
// packer leaves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace installation {
class Installation;
}

struct ConferenceFileKind {
  std::string_view live;    // "PTR": what the BBS uses
  std::string_view backup;  // "PBR": the previous file after a pack
};

// Header, index and text file, in the order the packer handles them.
inline constexpr std::array<ConferenceFileKind, 3> kConferenceFiles{{
    {"PTR", "PBR"},
    {"IDX", "IBX"},
    {"TXT", "TBT"},
}};

// Attachments of removed messages, deleted once the pack is in place.
inline constexpr std::string_view kAttachmentListExtension = "$AT";

// The journal of the conference whose new files are being put in place,
// in MWORK.
inline constexpr std::string_view kJournalName = "ORVPACK.JNL";
// Present in MWORK while MCONF.DAT holds changes of a /R run that has not
// finished: MCONF.DA$ then still holds MCONF.DAT from before that run.
std::string MconfChangedMarkerPath(const installation::Installation& installation);

// Host paths of one conference's files, each resolved once (in the letter
// case it has on the disk) for the whole of its pack.
struct ConferenceHostPaths {
  std::string work;                 // MWORK
  std::array<std::string, 3> live;  // as kConferenceFiles
  std::array<std::string, 3> backup;
  std::string attachment_list;      // Mnnnn.$AT
};
ConferenceHostPaths ResolveConferencePaths(const installation::Installation& installation,
                                           std::int64_t conference);

// The bytes the conference's live files and backups take as they stand.
std::int64_t ConferenceFileBytes(const ConferenceHostPaths& paths);
