/*
 * Copies a file in blocks through one heap buffer into a dos::FileReplacement. The source's length
 * is measured once at the start, and the new file takes its name only if creation, each block and
 * the commit succeed in turn.
 */
#include "copy_file.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "dos/shared_stream.h"

namespace {

constexpr std::size_t kCopyBlockBytes = 61440;

bool CopyStream(std::FILE* from, dos::FileReplacement& to, unsigned char* buffer) {
  if (fseeko(from, 0, SEEK_END) != 0) return false;
  std::int64_t left = ftello(from);
  if (left < 0 || fseeko(from, 0, SEEK_SET) != 0) return false;
  while (left > 0) {
    // A source of 100000 bytes goes as 61440 and then 38560; an empty one skips the loop and still
    // becomes an empty copy.
    const std::size_t block =
        left >= static_cast<std::int64_t>(kCopyBlockBytes) ? kCopyBlockBytes : static_cast<std::size_t>(left);
    if (dos::fsread(buffer, 1, block, from) != block) return false;
    to.WriteBytes(buffer, block);
    left -= static_cast<std::int64_t>(block);
  }
  // WriteBytes is not checked block by block, so a failed write shows up here and keeps Commit
  // from running.
  return !to.Failed();
}

}  // namespace

void COPY_FILE(const std::string& source, const std::string& destination) {
  std::FILE* from = dos::fsopen(source.c_str(), "rb", dos::kDenyWrite);
  if (from == nullptr) return;
  CopyOpenFile(from, destination);
  std::fclose(from);
}

bool CopyOpenFile(std::FILE* from, const std::string& destination) {
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyBlockBytes]);
  if (!buffer) return false;
  dos::FileReplacement to;
  return to.Create(destination, dos::OwnershipOf(fileno(from))) && CopyStream(from, to, buffer.get()) &&
         to.Commit();
}
