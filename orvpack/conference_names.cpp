#include "conference_names.h"

#include <cinttypes>
#include <cstdio>

#include "data/orvlib.h"
#include "data/orvlib_files.h"

std::string ConferencePath(std::int64_t conference, std::string_view extension) {
  char name[64];
  std::snprintf(name, sizeof name, "M%04" PRId64 ".%.*s", conference,
                static_cast<int>(extension.size()), extension.data());
  return WorkPath(name);
}

std::string JournalPath() { return WorkPath("ORVPACK.JNL"); }

std::string WorkDirectory() { return orvtel_dir + "\\MWORK"; }
