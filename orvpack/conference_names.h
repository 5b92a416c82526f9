// Names of a conference's files in MWORK: the live files and the backups the
// packer leaves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

// "<orvtel_dir>\MWORK\Mnnnn.<extension>".
std::string ConferencePath(std::int64_t conference, std::string_view extension);

// Attachments of removed messages, deleted once the pack is in place.
inline constexpr std::string_view kAttachmentListExtension = "$AT";

// The journal of the conference whose new files are being put in place:
// its name in MWORK and its path.
std::string JournalName();
std::string JournalPath();
// Present while MCONF.DAT holds changes of a /R run that has not finished:
// MCONF.DA$ then still holds MCONF.DAT from before that run.
std::string MconfChangedMarkerPath();
// MWORK itself.
std::string WorkDirectory();

// Host paths of one conference's files, each resolved once (in the letter
// case it has on the disk) for the whole of its pack.
struct ConferenceHostPaths {
  std::string work;                 // MWORK
  std::array<std::string, 3> live;  // as kConferenceFiles
  std::array<std::string, 3> backup;
  std::string attachment_list;      // Mnnnn.$AT
};
ConferenceHostPaths ResolveConferencePaths(std::int64_t conference);
