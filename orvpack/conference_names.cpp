#include "conference_names.h"

#include "data/message_base.h"
#include "data/orvlib.h"
#include "dos/dos.h"
#include "host_files.h"

std::string ConferencePath(std::int64_t conference, std::string_view extension) {
  return WorkPath(ConferenceFileName(conference, extension));
}

std::string JournalName() { return "ORVPACK.JNL"; }

std::string JournalPath() { return WorkPath(JournalName()); }

std::string MconfChangedMarkerPath() { return WorkPath("ORVPACK.RUN"); }

std::string WorkDirectory() { return orvtel_dir + "\\MWORK"; }

ConferenceHostPaths ResolveConferencePaths(std::int64_t conference) {
  ConferenceHostPaths paths;
  paths.work = HostPath(WorkDirectory());
  const auto entry = [&](std::string_view extension) {
    return dos::ResolveEntry(paths.work, ConferenceFileName(conference, extension));
  };
  for (std::size_t file = 0; file < kConferenceFiles.size(); ++file) {
    paths.live[file] = entry(kConferenceFiles[file].live);
    paths.backup[file] = entry(kConferenceFiles[file].backup);
  }
  paths.attachment_list = entry(kAttachmentListExtension);
  return paths;
}
