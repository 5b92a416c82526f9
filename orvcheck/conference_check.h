// The check of one conference: its header, index and text files against each
// other and against its MCONF.DAT record. It reads through byte sources, so
// that the same check runs on shared files and, in tests and the fuzz
// target, on bytes in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "messages/message_base.h"
#include "records/records.h"
#include "report.h"

struct ConferenceInput {
  std::int64_t conference = 0;      // from 1
  messconf record{};                // its MCONF.DAT record
  ByteSource* headers = nullptr;    // Mnnnn.PTR; nullptr when it does not exist
  ByteSource* index = nullptr;      // Mnnnn.IDX
  ByteSource* texts = nullptr;      // Mnnnn.TXT
  // True when MWORK holds a file of this name (the `attached` field).
  std::function<bool(std::string_view)> attachment_exists;
  // Called for every attachment a header names.
  std::function<void(std::string_view)> attachment_named;
};

// What the repairs need to know about a checked conference.
struct ConferenceFacts {
  bool read_completely = true;      // false: a file was in use or unreadable
  std::int64_t headers = 0;         // whole header records
  std::int64_t header_tail_bytes = 0;
  bool index_wrong = false;         // Mnnnn.IDX must be rebuilt from Mnnnn.PTR
  std::int32_t largest_number = 0;  // 0 when the conference has no message
  bool highest_low = false;         // `highest` below largest_number
};

// Names of the repairs of a conference's findings (see Report::Fixed): its
// index rebuilt from its headers, its `highest` raised.
std::string IndexRepair(std::int64_t conference);
std::string HighestRepair(std::int64_t conference);

ConferenceFacts CheckConference(const ConferenceInput& input, Report& report);
