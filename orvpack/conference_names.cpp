#include "conference_names.h"

#include "installation/main_paths.h"
#include "messages/message_base.h"

std::string ConferencePath(std::int64_t conference, std::string_view extension) {
  return installation::WorkPath(msgbase::ConferenceFileName(conference, extension));
}

std::string JournalName() { return "ORVPACK.JNL"; }

std::string JournalPath() { return installation::WorkPath(JournalName()); }

std::string MconfChangedMarkerPath() { return installation::WorkPath("ORVPACK.RUN"); }

std::string WorkDirectory() { return installation::orvtel_dir + "\\MWORK"; }
