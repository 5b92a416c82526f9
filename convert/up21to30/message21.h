// One conference record, message header and message text of release 2.1 in
// their release 3.0 form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/files.h"
#include "dcl/dcl.h"
#include "records/records.h"

namespace up21to30 {

// The 3.0 record: `fido` 0 inserted after `priv`, everything else copied.
messconf30 WidenConference(const omessconf& old);

// The 3.0 header: `perm` and the network addresses 0, the text at
// `text_offset` of the new text file, everything else copied.
messptr30 WidenHeader(const omessptr& old, std::int32_t text_offset);

// Longest plain text the conversion takes (the codec's 16-bit source).
inline constexpr std::size_t kMaxPlainBytes = 65535;
// Longest stored text of release 3.0: its length word is read as a signed
// 16-bit number.
inline constexpr std::size_t kMaxStreamBytes = 32767;

enum class TextRead {
  kWhole,       // the text up to its closing empty line, or up to the end
                // of the file where that line is missing
  kUnreadable,  // offset outside the file, or a read error
  kTooLong,     // more than kMaxPlainBytes before the closing empty line
};

// Reads the 2.1 text at `offset`: its lines, each ended by a NUL, up to and
// including the NUL of the last line (the closing empty line's NUL is not
// part of it).
TextRead ReadOldText(convert::InputFile& txt, std::int64_t offset, std::vector<char>& text);

enum class Implode {
  kDone,
  kTooLong,  // the stream would not fit the 3.0 length word
};

// Compresses a text with ASCII literals and a 1024-byte dictionary into
// `stream`.
Implode ImplodeText(std::span<const char> text, dcl::ImplodeWork& work,
                    std::vector<char>& stream);

}  // namespace up21to30
