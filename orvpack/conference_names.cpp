/*
 * Builds the host paths of one conference's files in the work directory and adds up the bytes they
 * take. The packer resolves the paths once, before it opens anything, and measures them before it
 * creates new files.
 */
#include "conference_names.h"

#include <algorithm>

#include "host_files.h"
#include "installation/installation.h"
#include "messages/message_base.h"

std::string MconfChangedMarkerPath(const installation::Installation& installation) {
  return installation.WorkFile("ORVPACK.RUN");
}

ConferenceHostPaths ResolveConferencePaths(const installation::Installation& installation,
                                           std::int64_t conference) {
  ConferenceHostPaths paths;
  paths.work = installation.work_dir();
  const auto entry = [&](std::string_view extension) {
    return installation.WorkFile(msgbase::ConferenceFileName(conference, extension));
  };
  // The position in kConferenceFiles is also the position in `live` and `backup`, and the packer's
  // FileIndex relies on that order.
  for (std::size_t file = 0; file < kConferenceFiles.size(); ++file) {
    paths.live[file] = entry(kConferenceFiles[file].live);
    paths.backup[file] = entry(kConferenceFiles[file].backup);
  }
  paths.attachment_list = entry(kAttachmentListExtension);
  return paths;
}

std::int64_t ConferenceFileBytes(const ConferenceHostPaths& paths) {
  std::int64_t bytes = 0;
  for (std::size_t file = 0; file < kConferenceFiles.size(); ++file) {
    for (const std::string* path : {&paths.live[file], &paths.backup[file]}) {
      // A negative size counts as 0: 500, -1 and 300 add up to 800.
      bytes += std::max<std::int64_t>(0, HostFileBytes(*path));
    }
  }
  return bytes;
}
