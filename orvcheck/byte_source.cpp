/*
 * Serves byte ranges from memory and, through WindowReader, from a source read in large pieces. At
 * answers from the window when it covers the whole range and otherwise refills it from the
 * requested offset. Buffers pass from ended readers to new ones through a per-thread list.
 */
#include "byte_source.h"

#include <algorithm>
#include <cstring>

ReadOutcome MemorySource::Read(std::int64_t offset, std::size_t length, char* out) {
  // The length is compared with what remains after the offset, so no sum can overflow.
  if (offset < 0 || offset > size_bytes() ||
      length > static_cast<std::size_t>(size_bytes() - offset)) {
    return ReadOutcome::kFailed;
  }
  if (length > 0) std::memcpy(out, bytes_.data() + offset, length);
  return ReadOutcome::kOk;
}

namespace {

// Windows of the readers that ended on this thread; as many as were ever
// open at once.
thread_local std::vector<std::vector<char>> spare_windows;

}  // namespace

WindowReader::WindowReader(ByteSource& source, std::size_t window_bytes) : source_(source) {
  const auto fits = std::find_if(spare_windows.begin(), spare_windows.end(),
                                 [&](const std::vector<char>& w) { return w.size() >= window_bytes; });
  if (fits == spare_windows.end()) {
    window_.resize(window_bytes);
    return;
  }
  // The buffer leaves the list while in use, so two readers open at once never share one.
  window_ = std::move(*fits);
  spare_windows.erase(fits);
}

WindowReader::~WindowReader() {
  if (!window_.empty()) spare_windows.push_back(std::move(window_));
}

const char* WindowReader::At(std::int64_t offset, std::size_t length) {
  const std::int64_t size = source_.size_bytes();
  if (offset < 0 || offset > size || static_cast<std::int64_t>(length) > size - offset) {
    outcome_ = ReadOutcome::kFailed;
    return nullptr;
  }
  // With 100 bytes held from offset 0, a request for 20 at 90 ends at 110 and causes a refill from
  // 90.
  const bool inside = offset >= window_offset_ &&
                      offset + static_cast<std::int64_t>(length) <=
                          window_offset_ + static_cast<std::int64_t>(window_length_);
  if (!inside) {
    if (length > window_.size()) window_.resize(length);
    const std::size_t fill = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(window_.size()), size - offset));
    // Marked empty first: a failed read may have overwritten part of the buffer, and a later At
    // must not take those bytes for the old window.
    window_length_ = 0;
    outcome_ = source_.Read(offset, fill, window_.data());
    if (outcome_ != ReadOutcome::kOk) return nullptr;
    window_offset_ = offset;
    window_length_ = fill;
  }
  outcome_ = ReadOutcome::kOk;
  return window_.data() + (offset - window_offset_);
}
