// Whether a conference's header file is still in a converter's input layout
// or already in its output layout (a run that stopped part-way leaves both
// kinds). The index file holds one 16-byte record per header in every
// release, so its length gives the number of headers; without a usable index
// the header file's length decides where only one of the two sizes divides
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace convert {

enum class HeaderLayout {
  kInput,
  kConverted,
  kUnknown,  // neither size divides the file
};

// `index_bytes` is the length of Mnnnn.IDX, or nothing when there is none.
// A length that both sizes divide and that the index does not settle is
// taken as the input layout.
HeaderLayout DetectHeaderLayout(std::int64_t header_bytes, std::optional<std::int64_t> index_bytes,
                                std::size_t input_header_bytes, std::size_t converted_header_bytes);

// The length of the conference's Mnnnn.IDX in `mwork`, or nothing.
std::optional<std::int64_t> IndexLength(const std::string& mwork, std::int64_t conference);

}  // namespace convert
