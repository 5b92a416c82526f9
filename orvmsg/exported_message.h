// One message as the export writers see it.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/records.h"

struct ExportedMessage {
  std::int64_t conference = 0;
  std::string_view conference_name;  // CP437, MCONF.DAT's description
  std::string_view conference_slug;  // "general-discussion"
  std::string_view installation;     // slug of the BBS's name
  const messptr* header = nullptr;
  std::string_view text;             // CP437 lines, each ended by NUL, as stored
  bool origin_exists = false;        // the message it answers is in the conference
};
