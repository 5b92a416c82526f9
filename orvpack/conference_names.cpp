#include "conference_names.h"

#include "dos/dos.h"
#include "host_files.h"
#include "installation/main_paths.h"
#include "messages/message_base.h"

std::string ConferencePath(std::int64_t conference, std::string_view extension) {
  return installation::WorkPath(msgbase::ConferenceFileName(conference, extension));
}

std::string JournalName() { return "ORVPACK.JNL"; }

std::string JournalPath() { return installation::WorkPath(JournalName()); }

std::string MconfChangedMarkerPath() { return installation::WorkPath("ORVPACK.RUN"); }

std::string WorkDirectory() { return installation::orvtel_dir + "\\MWORK"; }

ConferenceHostPaths ResolveConferencePaths(std::int64_t conference) {
  ConferenceHostPaths paths;
  paths.work = HostPath(WorkDirectory());
  const auto entry = [&](std::string_view extension) {
    return dos::ResolveEntry(paths.work, msgbase::ConferenceFileName(conference, extension));
  };
  for (std::size_t file = 0; file < kConferenceFiles.size(); ++file) {
    paths.live[file] = entry(kConferenceFiles[file].live);
    paths.backup[file] = entry(kConferenceFiles[file].backup);
  }
  paths.attachment_list = entry(kAttachmentListExtension);
  return paths;
}
