#include "conference_names.h"

#include "installation/main_paths.h"
#include "messages/message_base.h"

std::string ConferencePath(std::int64_t conference, std::string_view extension) {
  return WorkPath(ConferenceFileName(conference, extension));
}

std::string JournalName() { return "ORVPACK.JNL"; }

std::string JournalPath() { return WorkPath(JournalName()); }

std::string MconfChangedMarkerPath() { return WorkPath("ORVPACK.RUN"); }

std::string WorkDirectory() { return orvtel_dir + "\\MWORK"; }
