#include "copy_file.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "data/fs.h"
#include "dos/dos.h"
#include "host_files.h"

namespace {

constexpr std::size_t kCopyBlockBytes = 61440;

bool CopyStream(std::FILE* from, std::FILE* to, unsigned char* buffer) {
  if (fseeko(from, 0, SEEK_END) != 0) return false;
  std::int64_t left = ftello(from);
  if (left < 0 || fseeko(from, 0, SEEK_SET) != 0) return false;
  while (left > 0) {
    const std::size_t block =
        left >= static_cast<std::int64_t>(kCopyBlockBytes) ? kCopyBlockBytes : static_cast<std::size_t>(left);
    if (fsread(buffer, 1, block, from) != block || fswrite(buffer, 1, block, to) != block) {
      return false;
    }
    left -= static_cast<std::int64_t>(block);
  }
  return SyncStream(to);
}

}  // namespace

void COPY_FILE(std::string_view source, std::string_view destination, std::string_view working) {
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyBlockBytes]);
  if (!buffer) return;
  std::FILE* from = fsopen(std::string(source).c_str(), "rb", dos::kDenyWrite);
  if (from == nullptr) return;
  std::FILE* to = fsopen(std::string(working).c_str(), "wb", dos::kDenyWrite);
  if (to == nullptr) {
    std::fclose(from);
    return;
  }
  const bool copied = CopyStream(from, to, buffer.get());
  const bool closed = std::fclose(to) == 0;
  std::fclose(from);
  if (!(copied && closed && RenameReplacing(working, destination))) DeleteIfPresent(working);
}
