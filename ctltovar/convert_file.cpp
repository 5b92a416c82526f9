#include "convert_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "control_codes.h"
#include "dos/dos.h"
#include "dos/dostext.h"
#include "panes.h"

namespace {

std::size_t FileNameStart(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// A new backup gets the upper-case DOS name; the directory part is kept as
// given, since host directories are found whatever their case anyway.
std::string WithUpperFileName(const std::string& path) {
  const std::size_t start = FileNameStart(path);
  return path.substr(0, start) + UpperCase(std::string_view(path).substr(start));
}

bool IsOrdinaryFile(const std::string& host_path) {
  struct stat info {};
  return ::stat(host_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string BaseNameOf(std::string_view name) {
  const std::size_t dot = name.find('.', FileNameStart(name));
  return std::string(name.substr(0, dot));
}

std::vector<FileResult> ConvertBothFiles(std::string_view name, ConverterScreen& screen) {
  const std::string base = BaseNameOf(name);
  std::vector<FileResult> results;
  results.push_back(ConvertFile(base + ".BBS", WithUpperFileName(base + ".BB$"), screen));
  results.push_back(ConvertFile(base + ".ANS", WithUpperFileName(base + ".AN$"), screen));
  return results;
}

FileResult ConvertFile(const std::string& display_name, const std::string& backup_name,
                       ConverterScreen& screen) {
  FileResult result{UpperCase(display_name), UpperCase(backup_name), Outcome::kMissing, {}};
  const dos::Resolved display = dos::ResolvePath(display_name);
  if (display.error != dos::Error::kNone || !IsOrdinaryFile(display.host)) return result;

  result.outcome = Outcome::kFailed;
  const dos::Resolved backup = dos::ResolvePath(backup_name);
  if (backup.error != dos::Error::kNone) {
    result.reason = "the backup name cannot be used";
    return result;
  }
  dos::TextReader old_text;
  if (!old_text.Open(display.host)) {
    result.reason = std::string("cannot be read: ") + std::strerror(errno);
    return result;
  }
  dos::TextWriter new_text;
  if (!new_text.Create(display.host)) {
    result.reason = "the new version cannot be created: " + new_text.ErrorText();
    return result;
  }

  screen.StartFile(result.display_name);
  for (int c = old_text.Get(); c >= 0; c = old_text.Get()) {
    const auto byte = static_cast<unsigned char>(c);
    screen.EchoOld(byte);
    if (const char* variable = VariableFor(byte)) {
      screen.ShowNewVariable(variable);
      new_text.Write(variable);
    } else {
      screen.EchoNew(byte);
      new_text.Put(byte);
    }
  }

  if (old_text.Failed()) {
    result.reason = "read error";
    return result;  // the writer removes the unfinished new version
  }
  if (!new_text.Commit(backup.host)) {
    result.reason = "the new version cannot be written: " + new_text.ErrorText();
    return result;
  }
  result.outcome = Outcome::kConverted;
  return result;
}
