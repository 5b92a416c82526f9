// COPY_FILE: the copy of MCONF.DAT that every run keeps as MCONF.DA$.
#pragma once

#include <string_view>

// The copy is written under this name in MWORK and renamed when complete.
inline constexpr std::string_view kMconfCopyWorkingName = "MCONF.$$$";

// Copies `source` to `destination` in blocks of 61440 bytes, both held
// deny-write. The copy is written beside the destination as `working` and
// takes its name only when it is complete and on disk; a failure leaves the
// previous destination as it was. Nothing is reported.
void COPY_FILE(std::string_view source, std::string_view destination, std::string_view working);
