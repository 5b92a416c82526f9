// The data library's single way out on a fatal error: the suite's one fatal
// ending (dos/run_ending.h), with the library's message exactly as given.
#include <string_view>

#include "dos/run_ending.h"
#include "installation/main_paths.h"

void orvlib_fatal(std::string_view message) { dos::EndFatal(message); }
