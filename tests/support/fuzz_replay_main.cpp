// Stand-in for libFuzzer's driver in ordinary builds: runs a fuzz target once
// on every file of the directories (or files) given, so that the targets
// build with any compiler and their corpora replay as tests.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

void RunOn(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before the target starts: it may change the current directory.
  const std::vector<std::filesystem::path> paths(argv + 1, argv + argc);
  std::vector<std::filesystem::path> absolute;
  for (const auto& path : paths) absolute.push_back(std::filesystem::absolute(path));
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  int inputs = 0;
  for (const std::filesystem::path& path : absolute) {
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        RunOn(entry.path());
        ++inputs;
      }
    } else {
      RunOn(path);
      ++inputs;
    }
  }
  std::printf("%d inputs replayed\n", inputs);
  return inputs > 0 ? 0 : 1;
}
