// libFuzzer target: any text file as a release 3.3 file list, read as the
// converter reads it, re-flows into lines that each end in a line feed, with
// no CR and no line longer than the 34-column indent and a whole old line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dos/dostext.h"
#include "file_list.h"
#include "support/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orvtest::MemoryFile list(data, size);
  dos::TextReader reader;
  if (!reader.Open(list.path())) std::abort();
  std::string converted;
  up33to40::FileListReflow reflow(converted);
  std::string line;
  while (reader.ReadLine(line, up33to40::kListLineChars)) {
    if (line.empty() || line.size() > up33to40::kListLineChars) std::abort();
    reflow.AddLine(line);
  }
  reflow.Finish();

  if (!converted.empty() && converted.back() != '\n') std::abort();
  std::string_view rest = converted;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end > 34 + up33to40::kListLineChars) std::abort();
    if (rest.substr(0, end).find('\r') != std::string_view::npos) std::abort();
    rest.remove_prefix(end + 1);
  }
  return 0;
}
