// Rewrites a release 3.3 file list in the release 4.0 layout, line by line.
//
// 3.3: an entry line holds the name in columns 1-12, the size in 15-22, the
// date in 25-32 and the description from column 35; lines beginning with a
// space continue the entry above.
// 4.0: the entry line's 34 columns ("%-14s%8s  %8s  ", the size without its
// spaces) followed by the first description line; the description re-flowed
// into lines of at most 40 characters, each further one indented by 34
// spaces; "Uploaded By:", "[File Date:" and "# Down" lines (any letter case)
// on lines of their own, indented by 34 spaces.
#pragma once

#include <string>
#include <string_view>

namespace up33to40 {

class FileListReflow {
 public:
  // The rewritten list is appended to `out`, lines ended by "\n".
  explicit FileListReflow(std::string& out) : out_(out) {}

  // One line as read (at most 255 characters, "\n" included when it fits).
  void AddLine(std::string_view line);
  // The end of the list.
  void Finish();

 private:
  void AddToDescription(char c);
  void WriteAsLine(std::string_view text);
  void FlushDescription();

  std::string& out_;
  std::string description_;   // pending description text, at most 40 characters
  bool entry_line_open_ = false;  // an entry line was written without its line end
  bool in_entry_ = false;         // an entry line has been met in this list
};

// Maximum line length when reading an old list (a longer line arrives in
// pieces, each taken as a line).
inline constexpr std::size_t kListLineChars = 255;

}  // namespace up33to40
