// libFuzzer target: the check of one conference on any header, index and
// text bytes never reads outside them, never crashes and always ends. The
// input is split into the three files at the two offsets its first four
// bytes give.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "conference_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::size_t first = std::min<std::size_t>(bytes.size(), (data[0] << 8 | data[1]) * 4u);
  const std::size_t second =
      std::min<std::size_t>(bytes.size() - first, (data[2] << 8 | data[3]) * 2u);
  MemorySource headers(bytes.substr(0, first));
  MemorySource index(bytes.substr(first, second));
  MemorySource texts(bytes.substr(first + second));

  static std::FILE* sink = std::fopen("/dev/null", "w");
  Report report(OutputFormat::kJson, false, sink);
  ConferenceInput input;
  input.conference = 1;
  input.record.highest = size > 8 ? data[4] : 0;
  input.headers = &headers;
  input.index = &index;
  input.texts = &texts;
  input.attachment_exists = [](std::string_view name) { return name.size() % 2 == 0; };
  input.attachment_named = [](std::string_view) {};
  CheckConference(input, report);
  return 0;
}
