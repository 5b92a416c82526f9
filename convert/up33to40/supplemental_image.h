// USERS.SUP as UP33TO40 builds it, column by column (one pass per old
// file: a conference's LMR and WAT entries, or an area's USR entries). The
// columns of consecutive passes, side by side for every user, are gathered
// in memory, up to a bound (32 MB), and written a user's run of columns at
// a time: the whole file in one write when it fits, else one write per user
// for each run of columns that fits, never one per entry.
#pragma once

#include <cstdint>
#include <vector>

#include "common/files.h"

namespace up33to40 {

class SupplementalImage {
 public:
  static constexpr std::int64_t kImageBytes = std::int64_t{32} << 20;
  static constexpr std::int64_t kWidestColumn = 10;  // a conference's LMR and WAT entries

  // For `users` records of `record_bytes` each, written to `sup`, holding at
  // most `image_bytes` (at least kWidestColumn per user).
  SupplementalImage(std::int64_t users, std::int64_t record_bytes, convert::OutputFile& sup,
                    std::int64_t image_bytes = kImageBytes);

  // Makes room for the next column, `width` bytes at `base` of each record
  // (the columns come in order, side by side): what the image holds is
  // written first when the column does not fit beside it. False when that
  // write failed.
  bool Begin(std::int64_t base, std::int64_t width);
  // User k's bytes of the current column (k from 1).
  char* At(std::int64_t user) {
    return bytes_.data() + (user - 1) * window_bytes_ + column_;
  }
  // Writes the columns held; false when a write failed.
  bool Flush();

 private:
  std::int64_t users_;
  std::int64_t record_bytes_;
  std::int64_t window_bytes_;  // of each record, held at most
  convert::OutputFile& sup_;
  std::vector<char> bytes_;    // user k's window at (k - 1) x window_bytes_
  std::int64_t first_ = 0;     // the window: bytes first_ .. end_ of each record
  std::int64_t end_ = 0;
  std::int64_t column_ = 0;    // the current column's place in the window
};

}  // namespace up33to40
