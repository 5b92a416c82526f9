// Message texts in the stored forms of the releases.
#pragma once

#include <cstdint>
#include <string_view>

#include "dcl/dcl.h"
#include "outfile.h"

// Release 4.0 on: length word, method word, data. With `try_lzss` the text is
// coded with LZSS and kept so when that is shorter (method 1); otherwise, or
// when coding does not shorten it, it is stored plain (method 0). Returns
// the method.
std::int16_t PutTextRecord(OutFile& txt, std::string_view text, bool try_lzss);

// Literal mode and dictionary size of an implode stream.
struct ImplodeForm {
  dcl::LiteralMode literal_mode;
  dcl::Dictionary dictionary;
};

// Releases 3.0 to 3.3: length word, then the DCL implode stream of the text.
void PutImplodedText(OutFile& txt, std::string_view text, ImplodeForm form);
