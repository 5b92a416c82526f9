#include "header_layout.h"

#include "data/records.h"

namespace up4xto50 {

HeaderLayout DetectHeaderLayout(std::int64_t header_bytes, std::optional<std::int64_t> index_bytes) {
  constexpr auto kOldBytes = static_cast<std::int64_t>(kMessPtr30Size);
  constexpr auto kNewBytes = static_cast<std::int64_t>(kMessPtrSize);
  constexpr auto kIndexBytes = static_cast<std::int64_t>(kMessIdxSize);
  if (index_bytes && *index_bytes % kIndexBytes == 0) {
    const std::int64_t headers = *index_bytes / kIndexBytes;
    if (header_bytes == headers * kOldBytes) return HeaderLayout::kRelease4x;
    if (header_bytes == headers * kNewBytes) return HeaderLayout::kRelease50;
  }
  if (header_bytes % kOldBytes == 0) return HeaderLayout::kRelease4x;
  if (header_bytes % kNewBytes == 0) return HeaderLayout::kRelease50;
  return HeaderLayout::kUnknown;
}

}  // namespace up4xto50
