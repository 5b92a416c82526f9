/*
 * Re-flows a file list by gathering each entry's description character by character and writing it
 * out in lines. AddLine tells entries, continuations and lines kept apart from each other;
 * AddToDescription holds at most 40 characters and hands full lines to WriteAsLine.
 * FlushDescription writes the remainder before a new entry or a kept line. Finish does the same
 * after the last line, and without it the last description would be lost.
 */
#include "file_list.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace up33to40 {

namespace {

constexpr std::size_t kDescriptionChars = 40;
constexpr std::string_view kIndent = "                                  ";  // 34 columns
static_assert(kIndent.size() == 34);

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Columns first..first+width-1 (1-based) of the line; empty beyond its end.
std::string_view Columns(std::string_view line, std::size_t first, std::size_t width) {
  // substr throws when it starts past the end, so a short line has to give an empty column here.
  if (line.size() < first) return {};
  return line.substr(first - 1, width);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // toupper is undefined for negative values, which a plain char above 127 can be.
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Continuation lines that keep a line of their own.
bool IsOwnLine(std::string_view text) {
  constexpr std::array<std::string_view, 3> kPrefixes = {"Uploaded By:", "[File Date:", "# Down"};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view prefix) { return StartsWithNoCase(text, prefix); });
}

}  // namespace

void FileListReflow::AddLine(std::string_view raw) {
  std::string line(raw);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // On an entry line the added space parts its last word from the continuation below. It also
  // makes front() valid for an empty line.
  if (line.empty() || line.back() != ' ') line += ' ';

  if (line.front() != ' ') {
    in_entry_ = false;
    FlushDescription();
  }
  // Also taken by a line that begins with a space when no entry came before it.
  if (!in_entry_) {
    const std::string name(Columns(line, 1, 12));
    const std::string size(Trimmed(Columns(line, 15, 8)));
    const std::string date(Columns(line, 25, 8));
    char columns[128];
    std::snprintf(columns, sizeof columns, "%-14s%8s  %8s  ", name.c_str(), size.c_str(),
                  date.c_str());
    out_ += columns;
    entry_line_open_ = true;
    description_.clear();
    for (const char c : Columns(line, 35, std::string_view::npos)) AddToDescription(c);
    in_entry_ = true;
    return;
  }
  const std::string_view text = Trimmed(line);
  if (IsOwnLine(text)) {
    FlushDescription();
    entry_line_open_ = false;
    out_ += kIndent;
    out_ += text;
    out_ += '\n';
    return;
  }
  for (const char c : text) AddToDescription(c);
  AddToDescription(' ');
}

void FileListReflow::Finish() { FlushDescription(); }

void FileListReflow::AddToDescription(char c) {
  if (description_.size() < kDescriptionChars) {
    description_ += c;
    return;
  }
  if (c == ' ') {
    WriteAsLine(description_);
    description_.clear();
    return;
  }
  // With the last space at index 35 of the 40 pending characters, 36 go out and the other 4 plus
  // `c` begin the next line. Without a space the word is cut at 40.
  const std::size_t last_space = description_.rfind(' ');
  if (last_space != std::string::npos) {
    WriteAsLine(std::string_view(description_).substr(0, last_space + 1));
    description_ = description_.substr(last_space + 1) + c;
  } else {
    WriteAsLine(description_);
    description_.assign(1, c);
  }
}

void FileListReflow::WriteAsLine(std::string_view text) {
  if (!entry_line_open_) out_ += kIndent;
  out_ += text;
  out_ += '\n';
  entry_line_open_ = false;
}

void FileListReflow::FlushDescription() {
  const std::string_view text = Trimmed(description_);
  if (!text.empty()) {
    WriteAsLine(std::string(text));
  } else if (entry_line_open_) {
    // An entry without a description still needs its line end.
    out_ += '\n';
    entry_line_open_ = false;
  }
  description_.clear();
}

}  // namespace up33to40
