/*
 * Gives the wording for a Status as a static string that stays valid for the whole run.
 */
#include "dcl/dcl.h"

namespace dcl {

const char* StatusText(Status status) {
  switch (status) {
    case Status::kOk: return "ok";
    case Status::kBadLiteralMode: return "invalid literal mode";
    case Status::kBadDictionarySize: return "invalid dictionary size";
    case Status::kTruncated: return "stream ends before its end mark";
    case Status::kCorrupt: return "corrupt stream";
    case Status::kOutputFull: return "output refused (no room)";
  }
  // With no default label above, compilers can warn when a new enumerator lacks a case.
  return "unknown status";
}

}  // namespace dcl
