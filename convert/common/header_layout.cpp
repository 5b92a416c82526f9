/*
 * Tells a header file's layout from its length, using the index length to settle sizes that fit
 * both layouts.
 */
#include "common/header_layout.h"

#include "common/conference_files.h"
#include "common/files.h"
#include "data/records.h"

namespace convert {

HeaderLayout DetectHeaderLayout(std::int64_t header_bytes, std::optional<std::int64_t> index_bytes,
                                std::size_t input_header_bytes, std::size_t converted_header_bytes) {
  const auto input_size = static_cast<std::int64_t>(input_header_bytes);
  const auto converted_size = static_cast<std::int64_t>(converted_header_bytes);
  constexpr auto kIndexSize = static_cast<std::int64_t>(kMessIdxSize);
  if (index_bytes && *index_bytes % kIndexSize == 0) {
    const std::int64_t headers = *index_bytes / kIndexSize;
    // With headers of 100 and 150 bytes, a file of 300 fits both: an index of 48 bytes means 3
    // headers, so input; 32 bytes means 2, so converted.
    if (header_bytes == headers * input_size) return HeaderLayout::kInput;
    if (header_bytes == headers * converted_size) return HeaderLayout::kConverted;
  }
  // Without a matching index the input size is tried first, so an empty header file also counts as
  // input.
  if (header_bytes % input_size == 0) return HeaderLayout::kInput;
  if (header_bytes % converted_size == 0) return HeaderLayout::kConverted;
  return HeaderLayout::kUnknown;
}

std::optional<std::int64_t> IndexLength(const std::string& mwork, std::int64_t conference) {
  InputFile index;
  if (!index.Open(PathIn(mwork, ConferenceFileName(conference, "IDX")))) return std::nullopt;
  return index.Length();
}

}  // namespace convert
