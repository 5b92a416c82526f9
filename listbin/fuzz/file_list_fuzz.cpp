// libFuzzer target: any text file as a file area's list, read and written as
// LISTBIN copies it into FILES.BIN (lines of at most 255 characters, each cut
// at a NUL and stored as a 78-byte record: 76 characters padded with spaces,
// then CR LF). The new FILES.BIN is written to a temporary directory and
// checked record by record against the lines.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/dostext.h"
#include "files_bin.h"
#include "support/memory_file.h"

namespace {

// FILES.BIN in a temporary directory, removed at exit.
std::string FilesBinPath() {
  static std::string dir;
  if (dir.empty()) {
    dir = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/listbin-fuzz-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(dir); });
  }
  return dir + "/FILES.BIN";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxLineChars = 255;
  const orvtest::MemoryFile list(data, size);
  dos::TextReader reader;
  if (!reader.Open(list.path())) std::abort();
  FilesBinWriter files_bin;
  if (!files_bin.Create(FilesBinPath(), 1)) std::abort();

  std::vector<std::string> texts;
  std::string line;
  while (reader.ReadLine(line, kMaxLineChars) && texts.size() < 65535) {
    if (line.back() == '\n') line.pop_back();
    const std::string_view text(line.c_str());
    files_bin.WriteRecord(text);
    texts.emplace_back(text.substr(0, FilesBinWriter::kTextBytes));
  }
  if (!files_bin.Commit({static_cast<std::uint16_t>(texts.size())})) std::abort();

  std::ifstream in(FilesBinPath(), std::ios::binary);
  const std::string bin{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bin.size() != 2 + texts.size() * FilesBinWriter::kRecordBytes) std::abort();
  const std::size_t count =
      static_cast<std::uint8_t>(bin[0]) + std::size_t{256} * static_cast<std::uint8_t>(bin[1]);
  if (count != texts.size()) std::abort();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string record = bin.substr(2 + i * FilesBinWriter::kRecordBytes,
                                          FilesBinWriter::kRecordBytes);
    std::string expected = texts[i];
    expected.resize(FilesBinWriter::kTextBytes, ' ');
    if (record != expected + "\r\n") std::abort();
  }
  return 0;
}
