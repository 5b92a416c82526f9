// Faults of a conference's files for which the packer leaves the conference
// as it is (for orvcheck): the real run and the dry run find them alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whatever is wrong with the lengths of the header and index files
// (`header_bytes`, `index_bytes`); with /R (`renumber`), also a count of
// messages above the largest message number.
std::optional<std::string> FileLengthFault(std::int64_t conference, std::int64_t header_bytes,
                                           std::int64_t index_bytes, bool renumber);

// The fault of a kept message whose text record lies outside the text file.
std::string TextOutsideFault(std::int64_t conference, std::int32_t number);

// Where a text record lies in the text file.
struct TextSpan {
  std::int64_t offset = 0;
  std::int32_t number = 0;  // the message's, for the report
  std::uint16_t length = 0;
  std::int64_t end() const { return offset + 4 + length; }
};

// Two headers may share one text record; a record that starts inside
// another one means that one of the two lengths is wrong, and copying
// either text would take bytes of another message. Sorts `spans`.
std::optional<std::string> OverlappingTextFault(std::int64_t conference,
                                                std::vector<TextSpan>& spans);
