// libFuzzer target: a release 2.1 message text (NUL-ended lines) read from
// any text file at any offset stays a byte range of the file within the
// 65535-byte limit, and a text read whole comes back unchanged from implode
// and explode. The first two bytes of the input are the offset, the rest is
// the text file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/files.h"
#include "dcl/dcl.h"
#include "message21.h"
#include "support/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int64_t offset = data[0] | data[1] << 8;
  const std::uint8_t* bytes = data + 2;
  const std::size_t length = size - 2;
  const orvtest::MemoryFile txt(bytes, length);
  convert::InputFile file;
  if (!file.Open(txt.path())) std::abort();

  std::vector<char> text;
  const up21to30::TextRead read = up21to30::ReadOldText(file, offset, text);
  if (text.size() > up21to30::kMaxPlainBytes) std::abort();
  if (read != up21to30::TextRead::kWhole) return 0;
  if (static_cast<std::size_t>(offset) + text.size() > length ||
      (!text.empty() && std::memcmp(text.data(), bytes + offset, text.size()) != 0)) {
    std::abort();
  }

  static dcl::ImplodeWork implode_work;
  static dcl::ExplodeWork explode_work;
  std::vector<char> stream;
  if (up21to30::ImplodeText(text, implode_work, stream) != up21to30::Implode::kDone) return 0;
  if (stream.size() > up21to30::kMaxStreamBytes) std::abort();
  const dcl::Exploded plain = dcl::Explode(stream, up21to30::kMaxPlainBytes, explode_work);
  if (plain.status != dcl::Status::kOk || plain.bytes.size() != text.size() ||
      (!text.empty() && std::memcmp(plain.bytes.data(), text.data(), text.size()) != 0)) {
    std::abort();
  }
  return 0;
}
