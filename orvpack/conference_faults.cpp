/*
 * Turns file sizes and text positions of a conference into a readable reason why it can't be
 * packed; no file is opened or changed here. The packer runs the length check before it derives
 * its header count, words a text fault while copying, and tests the gathered spans for overlap
 * once the copy is done. A reason from any of these makes it abandon the conference.
 */
#include "conference_faults.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "messages/message_base.h"
#include "records/records.h"

std::optional<std::string> FileLengthFault(std::int64_t conference, std::int64_t header_bytes,
                                           std::int64_t index_bytes, bool renumber) {
  const std::string header_name = msgbase::ConferenceFileName(conference, "PTR");
  // Tested first, so that a negative size never reaches the remainders and divisions below.
  if (header_bytes < 0 || index_bytes < 0) return "unable to read its files";
  // The bytes of a cut-off last header are no message, but they are all
  // that is left of one: the conference stays as it is, for orvcheck.
  if (header_bytes % static_cast<std::int64_t>(kMessPtrSize) != 0) {
    return header_name + " ends in a partial header record; orvcheck --fix sets it aside";
  }
  const std::int64_t header_count = header_bytes / static_cast<std::int64_t>(kMessPtrSize);
  if (renumber && header_count > std::numeric_limits<std::int32_t>::max()) {
    return "it holds more messages than a message number can count";
  }
  const std::string index_name = msgbase::ConferenceFileName(conference, "IDX");
  if (index_bytes % static_cast<std::int64_t>(kMessIdxSize) != 0) {
    return index_name + " ends in a partial index record; orvcheck --fix rebuilds it";
  }
  // Surplus index records pass: the packer reads one index record per header and stops at the
  // header count.
  if (index_bytes / static_cast<std::int64_t>(kMessIdxSize) < header_count) {
    return "the index file " + index_name +
           " is shorter than its header file " + header_name + "; orvcheck --fix rebuilds it";
  }
  return std::nullopt;
}

std::string TextOutsideFault(std::int64_t conference, std::int32_t number) {
  char reason[160];
  std::snprintf(reason, sizeof reason,
                "the text of message %" PRId32 " lies outside the text file %s", number,
                msgbase::ConferenceFileName(conference, "TXT").c_str());
  return reason;
}

std::optional<std::string> OverlappingTextFault(std::int64_t conference,
                                                std::vector<TextSpan>& spans) {
  const auto by_offset = [](const TextSpan& a, const TextSpan& b) { return a.offset < b.offset; };
  if (!std::is_sorted(spans.begin(), spans.end(), by_offset)) {
    std::sort(spans.begin(), spans.end(), by_offset);
  }
  for (std::size_t k = 1; k < spans.size(); ++k) {
    const TextSpan& before = spans[k - 1];
    const TextSpan& span = spans[k];
    // Equal offsets are a shared record and pass. With offset 100 and length 50 a record ends at
    // 154, so a next start of 154 passes and 153 is a fault. Comparing neighbours is enough, since
    // spans at one offset carry the same length word.
    if (span.offset == before.offset || span.offset >= before.end()) continue;
    char reason[200];
    std::snprintf(
        reason, sizeof reason,
        "the text of message %" PRId32 " starts inside the text of message %" PRId32 " in %s",
        span.number, before.number, msgbase::ConferenceFileName(conference, "TXT").c_str());
    return reason;
  }
  return std::nullopt;
}
