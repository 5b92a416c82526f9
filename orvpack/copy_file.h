// COPY_FILE: the copy of MCONF.DAT that every run keeps as MCONF.DA$.
#pragma once

#include <cstdio>
#include <string>

// Copies `source` to `destination` (host paths) in blocks of 61440 bytes,
// the source held deny-write. The copy replaces the destination as a
// dos::FileReplacement: it takes the name only when it is complete and on
// disk, and a failure leaves the previous destination as it was. Nothing is
// reported.
void COPY_FILE(const std::string& source, const std::string& destination);

// The same for a file the caller has open (its position is not kept); false
// when the copy did not take the destination's name.
bool CopyOpenFile(std::FILE* from, const std::string& destination);
