// libFuzzer target: any text file as a release 4.x menu, read line by line as
// the converter reads it: the first line is kept, every entry line "X,rest"
// becomes "X,X,rest", every other line is left out. The menu so converted
// counts as converted (when it has an entry), so that no run converts it
// again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dostext.h"
#include "menu.h"
#include "support/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMenuLineChars = 255;
  const orvtest::MemoryFile menu(data, size);
  dos::TextReader reader;
  if (!reader.Open(menu.path())) std::abort();
  std::string line;
  std::vector<std::string> converted;
  while (reader.ReadLine(line, kMenuLineChars)) {
    if (line.empty() || line.size() > kMenuLineChars) std::abort();
    if (line.back() == '\n') line.pop_back();
    if (converted.empty()) {
      converted.push_back(line);
      continue;
    }
    const auto entry = up4xto50::ConvertMenuEntry(line);
    const bool is_entry = line.size() >= 2 && line[1] == ',';
    if (entry.has_value() != is_entry) std::abort();
    if (entry && *entry != line.substr(0, 2) + line) std::abort();
    if (entry) converted.push_back(*entry);
  }
  if (up4xto50::IsConvertedMenu(converted) != (converted.size() > 1)) std::abort();
  return 0;
}
