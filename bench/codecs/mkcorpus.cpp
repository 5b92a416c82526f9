// mkcorpus text|noise SIZE_BYTES: writes a deterministic benchmark corpus to stdout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.h"

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it exists.
  if (argc != 3 || (std::strcmp(argv[1], "text") != 0 && std::strcmp(argv[1], "noise") != 0)) {
    std::fputs("Usage: mkcorpus text|noise SIZE_BYTES\n", stderr);
    return 1;
  }
  // Text that does not start with a number gives 0, and so an empty corpus.
  const std::size_t size_bytes = std::strtoull(argv[2], nullptr, 10);
  const std::string data = std::strcmp(argv[1], "text") == 0 ? corpus::message_text(size_bytes)
                                                             : corpus::noise(size_bytes);
  // A short write, such as on a full disk, ends with status 1.
  return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
}
