// The command-line conventions every converter shares: --help, -h and /?
// print the usage text, --version the version, both on stdout, and the
// program ends at once without touching a file. Other arguments are ignored,
// as the DOS converters ignored them.
#pragma once

namespace convert {

// True when an argument asked for the usage text or the version; the text
// has then been printed and the caller ends with status 0.
bool AnswerInformationRequest(int argc, char** argv, const char* program, const char* usage);

}  // namespace convert
