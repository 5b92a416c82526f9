// Paths, opens and whole-record transfers shared by the data library's units.
#include "data/orvlib_files.h"

#include <sys/types.h>

#include <cerrno>

#include "data/fs.h"
#include "data/orvlib.h"
#include "dos/dos.h"

std::string MainDirPath(std::string_view name) {
  std::string path = orvtel_dir;
  path += '\\';
  path += name;
  return path;
}

std::string WorkPath(std::string_view name) {
  std::string path = orvtel_dir;
  path += "\\MWORK\\";
  path += name;
  return path;
}

std::FILE* OpenOrCreate(const std::string& path, const FileMessages& messages) {
  std::FILE* stream = fsopen(path.c_str(), "r+b", dos::kDenyNone);
  // Only a missing file is created: one that exists but stays refused (held
  // by a node) must not be emptied by a create that gets in once it is free.
  if (stream == nullptr && errno == ENOENT) stream = fsopen(path.c_str(), "w+b", dos::kDenyNone);
  if (stream == nullptr) orvlib_fatal(messages.unable_to_open);
  return stream;
}

int CountRecords(std::FILE* stream, std::int64_t record_bytes) {
  if (fseeko(stream, 0, SEEK_END) != 0) return 0;
  const std::int64_t size_bytes = ftello(stream);
  if (size_bytes <= 0) return 0;
  const std::int64_t records = size_bytes / record_bytes;
  return records > INT32_MAX ? INT32_MAX : static_cast<int>(records);
}

void ReadAt(std::FILE* stream, std::int64_t offset, void* data, std::size_t size_bytes,
            const FileMessages& messages) {
  if (offset < 0 || fseeko(stream, offset, SEEK_SET) != 0) orvlib_fatal(messages.read_seek);
  if (fsread(data, size_bytes, 1, stream) != 1) orvlib_fatal(messages.read_short);
}

void WriteAt(std::FILE* stream, std::int64_t offset, const void* data,
             std::size_t size_bytes, const FileMessages& messages) {
  if (offset < 0 || fseeko(stream, offset, SEEK_SET) != 0) orvlib_fatal(messages.write_error);
  if (fswrite(data, size_bytes, 1, stream) != 1) orvlib_fatal(messages.write_error);
}
