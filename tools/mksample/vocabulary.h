// The words the sample is made of: names, subjects, message text, file
// descriptions. Texts are 8-bit code page 437, as the BBS stores them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "random.h"

// A person's name of at most 30 characters, different for every index below
// 40000. Index 0 is the sysop of the default SYSDAT1.DAT, "Joe Sysop".
std::string PersonName(std::uint32_t index);
// A handle (alias) of at most 30 characters, different for every index.
std::string HandleName(std::uint32_t index);
// Someone who is not a user: a network visitor, "Sysop", "All"...
std::string_view OutsiderName(SampleRandom& rng);

std::string_view Subject(SampleRandom& rng);
std::string_view Word(SampleRandom& rng);
std::string_view FileDescriptionWords(SampleRandom& rng);

// What a message text is written around.
struct TextContext {
  std::string_view from;
  std::string_view to;
  bool reply = false;
  bool echo = false;  // network message: ends with an origin line
};

// How texts are shaped.
struct TextShape {
  std::int64_t average_bytes = 600;  // mean size of the NUL-ended lines
  std::int64_t max_bytes = 39998;    // no text is longer
  bool blank_line_is_space = false;  // 2.1: an empty line would end the text
};

// Makes a message text into `text` (replacing it): lines of at most 79
// characters, each ended by a NUL.
void MakeMessageText(SampleRandom& rng, const TextShape& shape, const TextContext& context,
                     std::string& text);
