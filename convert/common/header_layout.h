// Which layout a conference's header file is in: release 4.x (158-byte
// headers) or release 5.0 (239-byte headers, already widened). The index file
// holds one 16-byte record per header in both releases, so its length gives
// the number of headers; without a usable index the header file's length
// decides where only one of the two sizes divides it.
#pragma once

#include <cstdint>
#include <optional>

namespace up4xto50 {

enum class HeaderLayout {
  kRelease4x,
  kRelease50,
  kUnknown,  // neither size divides the file
};

// `index_bytes` is the length of Mnnnn.IDX, or nothing when there is none.
// A length that both sizes divide and that the index does not settle is
// taken as 4.x, the input layout.
HeaderLayout DetectHeaderLayout(std::int64_t header_bytes, std::optional<std::int64_t> index_bytes);

}  // namespace up4xto50
