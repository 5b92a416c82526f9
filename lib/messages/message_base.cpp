/*
 * Builds a conference's file name; the extension is printed by its length because a string_view
 * need not end in a null.
 */
#include "messages/message_base.h"

#include <cinttypes>
#include <cstdio>

namespace msgbase {

std::string ConferenceFileName(std::int64_t conference, std::string_view extension) {
  char name[40];
  std::snprintf(name, sizeof name, "M%04" PRId64 ".%.*s", conference,
                static_cast<int>(extension.size()), extension.data());
  return name;
}

}  // namespace msgbase
