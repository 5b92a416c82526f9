/*
 * Runs the whole-buffer codec behind read and write callbacks. Input is gathered completely by
 * ReadAll before coding starts, and WriteAll then hands out the result in blocks, so no write
 * happens until reading has ended. The same param goes to both callbacks, which is why one
 * DclMemory describes both a source and a sink.
 */
#include "dcl/dcl_callbacks.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kBlockBytes = 4096;

std::vector<char> ReadAll(DclRead read, void* param) {
  std::vector<char> data;
  char block[kBlockBytes];
  for (;;) {
    // Set afresh each round, because the callback receives a pointer to it and may change it.
    unsigned size = kBlockBytes;
    // The cap keeps the insert below inside block even if the callback returns a larger count.
    const unsigned got = std::min(read(block, &size, param), kBlockBytes);
    if (got == 0) return data;
    data.insert(data.end(), block, block + got);
  }
}

// False when the callback refused a block.
bool WriteAll(std::span<const char> data, DclWrite write, void* param) {
  std::vector<char> block;  // the callback may change what it is given
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t count = std::min<std::size_t>(kBlockBytes, data.size() - done);
    block.assign(data.begin() + static_cast<std::ptrdiff_t>(done),
                 data.begin() + static_cast<std::ptrdiff_t>(done + count));
    unsigned size = static_cast<unsigned>(count);
    write(block.data(), &size, param);
    // A changed size means refusal; blocks accepted earlier stay written.
    if (size != count) return false;
    done += count;
  }
  return true;
}

}  // namespace

dcl::Status implode(DclRead read, DclWrite write, dcl::ImplodeWork& work, void* param,
                    unsigned* type, unsigned* dict_size) {
  if (*type != kDclBinary && *type != kDclAscii) return dcl::Status::kBadLiteralMode;
  dcl::Dictionary dictionary = dcl::Dictionary::k1024;
  switch (*dict_size) {
    case 1024: dictionary = dcl::Dictionary::k1024; break;
    case 2048: dictionary = dcl::Dictionary::k2048; break;
    case 4096: dictionary = dcl::Dictionary::k4096; break;
    default: return dcl::Status::kBadDictionarySize;
  }
  const std::vector<char> text = ReadAll(read, param);
  const auto mode = *type == kDclAscii ? dcl::LiteralMode::kAscii : dcl::LiteralMode::kBinary;
  const std::span<const char> stream = dcl::Implode(text, mode, dictionary, work);
  return WriteAll(stream, write, param) ? dcl::Status::kOk : dcl::Status::kOutputFull;
}

dcl::Status explode(DclRead read, DclWrite write, dcl::ExplodeWork& work, void* param) {
  const std::vector<char> stream = ReadAll(read, param);
  const dcl::Exploded text = dcl::Explode(stream, SIZE_MAX, work);
  // A refused write takes precedence over a decoding error. With SIZE_MAX as capacity, the text
  // length itself sets no practical limit.
  if (!WriteAll(text.bytes, write, param)) return dcl::Status::kOutputFull;
  return text.status;
}

unsigned READFILE(char* buf, unsigned* size, void* param) {
  auto& memory = *static_cast<DclMemory*>(param);
  const unsigned count = std::min<unsigned>(*size, memory.ilength);
  if (count == 0) return 0;
  std::memcpy(buf, memory.ibuffer, count);
  memory.ibuffer += count;
  memory.ilength = static_cast<unsigned short>(memory.ilength - count);
  return count;
}

void WRITEFILE(char* buf, unsigned* size, void* param) {
  auto& memory = *static_cast<DclMemory*>(param);
  // With 5000 bytes of capacity and 6000 to write, the first 4096 fit, but the remaining 1904
  // would make 6000 and are refused whole.
  if (static_cast<unsigned long>(memory.olength) + *size > memory.ocapacity) {
    memory.ooverflow = true;
    *size = 0;
    return;
  }
  if (*size != 0) std::memcpy(memory.obuffer, buf, *size);
  memory.obuffer += *size;
  memory.olength = static_cast<unsigned short>(memory.olength + *size);
}
