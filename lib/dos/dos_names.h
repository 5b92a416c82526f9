// What DOS can name: the rules for a directory path that a DOS program (the
// BBS under its emulator) will use, checked before anything is created.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// The longest directory path DOS handles, drive included ("C:" and 64).
inline constexpr std::size_t kMaxDosDirectoryChars = 66;

// Why `path` cannot be a DOS directory, as a phrase for a message, or an
// empty string when it can. A DOS directory path is a drive letter, a colon
// and a backslash, then names separated by single backslashes (a trailing
// backslash is allowed); each name has at most 8 characters and an optional
// extension of at most 3 after one dot, made of letters, digits and
// ! # $ % & ' ( ) - @ ^ _ ` { } ~; the whole path holds at most
// kMaxDosDirectoryChars characters.
std::string DosDirectoryProblem(std::string_view path);

}  // namespace dos
