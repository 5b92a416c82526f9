/*
 * Collects columns in a window covering bytes first_ to end_ of each user's record and writes it
 * out when the next column would not fit. The caller uses Begin, then At for each user, and must
 * end with Flush, or the last columns never reach the file.
 */
#include "supplemental_image.h"

#include <algorithm>

namespace up33to40 {

// With 1000 users, 32 MB allows 33554 bytes each, so a 1200-byte record is held whole; with ten
// million it allows 3, raised to 10.
SupplementalImage::SupplementalImage(std::int64_t users, std::int64_t record_bytes,
                                     convert::OutputFile& sup, std::int64_t image_bytes)
    : users_(users),
      record_bytes_(record_bytes),
      window_bytes_(std::min(std::max(image_bytes / std::max<std::int64_t>(users, 1),
                                      kWidestColumn),
                             record_bytes)),
      sup_(sup),
      bytes_(static_cast<std::size_t>(users * window_bytes_)) {}

bool SupplementalImage::Begin(std::int64_t base, std::int64_t width) {
  if (base + width - first_ > window_bytes_ && !Flush()) return false;
  if (end_ == first_) first_ = end_ = base;
  column_ = base - first_;
  end_ = base + width;
  return true;
}

bool SupplementalImage::Flush() {
  const std::int64_t width = end_ - first_;
  if (width == 0) return true;
  bool written = true;
  // A window as wide as the record leaves no gaps between users, so the buffer is already the
  // file's image.
  if (width == record_bytes_) {
    written = sup_.WriteAt(0, bytes_.data(), static_cast<std::size_t>(users_ * width));
  } else {
    for (std::int64_t k = 0; k < users_ && written; ++k) {
      written = sup_.WriteAt(k * record_bytes_ + first_, bytes_.data() + k * window_bytes_,
                             static_cast<std::size_t>(width));
    }
  }
  first_ = end_;
  return written;
}

}  // namespace up33to40
