/*
 * Maps a DclResult to a string literal, which callers must not free.
 */
#include "dcl/dcl.h"

const char* dcl_result_text(DclResult result) {
  switch (result) {
    case DclResult::ok: return "ok";
    case DclResult::bad_literal_mode: return "invalid literal mode";
    case DclResult::bad_dictionary_size: return "invalid dictionary size";
    case DclResult::truncated_stream: return "stream ends before its end mark";
    case DclResult::corrupt_stream: return "corrupt stream";
    case DclResult::write_refused: return "output refused (no room)";
  }
  // A value outside the cases, such as a cast integer, lands here.
  return "unknown result";
}
