/*
 * Writes findings, repairs and the summary as they come, in text or JSON Lines, and keeps the
 * counts behind the exit status. Add counts a finding and books it under the repair it names;
 * Wants looks for such a booking, and Fixed moves the booked counts from errors and warnings to
 * fixed. Summary and ExitStatus read what is left, so they belong after the last Add and Fixed.
 * Findings, repairs and a printed summary go through Line, which first releases a heading held
 * back by a quiet report.
 */
#include "report.h"

#include <nlohmann/json.hpp>

#include "dos/console_text.h"
#include "dos/cp437.h"
#include "dos/run_report.h"

namespace {

const char* SeverityWord(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  // Reached only by a value that is none of the enumerators, which then reads as an error.
  return "error";
}

std::string Plural(std::int64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

std::string Cp437ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte from 0x80 up would be a negative table index without this cast.
    const auto byte = static_cast<unsigned char>(ch);
    // Line structure stays as it is; every other byte is the PC's glyph.
    if (byte < 0x80 && (byte >= 0x20 || byte == '\n' || byte == '\t')) {
      utf8 += ch;
      continue;
    }
    const dos::Utf8Glyph& glyph = dos::kCp437Utf8[byte];
    utf8.append(glyph.data(), dos::Utf8Length(glyph));
  }
  return utf8;
}

Report::Report(OutputFormat format, bool fixing, std::FILE* out, bool quiet)
    : format_(format),
      fixing_(fixing),
      out_(out),
      quiet_(quiet),
      utf8_(dos::OutputCharset() == dos::Charset::kUtf8) {}

void Report::Heading(const std::string& line) {
  if (!quiet_) {
    dos::ReportConverted(out_, line + "\n");
    return;
  }
  dos::LogConverted(line + "\n");
  heading_ = line + "\n";
}

void Report::Line(const std::string& text) {
  if (!heading_.empty()) {
    // Heading has already logged this text, so it goes to the output alone; clearing it keeps it
    // from printing twice.
    std::fputs(heading_.c_str(), out_);
    heading_.clear();
  }
  dos::ReportConverted(out_, text + "\n");
}

void Report::Add(const Finding& finding) {
  if (finding.severity == Severity::kError) ++errors_;
  if (finding.severity == Severity::kWarning) ++warnings_;
  // Booked before the quiet return below, and for notes too: a note raises neither count, but its
  // entry is created and makes Wants true.
  if (!finding.repair.empty() && !finding.fix.empty()) {
    Pending& pending = pending_[finding.repair];
    if (finding.severity == Severity::kError) ++pending.errors;
    if (finding.severity == Severity::kWarning) ++pending.warnings;
  }
  if (quiet_ && finding.severity == Severity::kNote) return;

  if (format_ == OutputFormat::kJson) {
    // A missing record, field or fix becomes null, so the keys stay the same for every finding.
    // The message is converted first because dump throws on bytes that are not valid UTF-8.
    nlohmann::json line = {
        {"severity", SeverityWord(finding.severity)},
        {"file", Cp437ToUtf8(finding.file)},
        {"record", finding.record > 0 ? nlohmann::json(finding.record) : nlohmann::json()},
        {"field", finding.field.empty() ? nlohmann::json() : nlohmann::json(finding.field)},
        {"message", Cp437ToUtf8(finding.message)},
        {"fix", finding.fix.empty() ? nlohmann::json() : nlohmann::json(Cp437ToUtf8(finding.fix))},
        {"fixed", false}};
    Line(line.dump());
    return;
  }
  std::string text = SeverityWord(finding.severity);
  text += ' ';
  text += finding.file;
  if (finding.record > 0) text += ":" + std::to_string(finding.record);
  text += ' ';
  text += finding.message;
  // The hint is only for runs that do not repair; the JSON line carries `fix` in both cases.
  if (!finding.fix.empty() && !fixing_) text += "; --fix would " + finding.fix;
  Line(utf8_ ? Cp437ToUtf8(text) : text);
}

void Report::Fixed(std::string_view repair, const std::string& file, const std::string& what) {
  // Takes the whole booking at once: with 2 errors and 1 warning under the repair, fixed_ rises by
  // 3. Erasing the entry makes Wants false and keeps a second call from subtracting again, though
  // that call still prints its line.
  if (const auto pending = pending_.find(repair); pending != pending_.end()) {
    errors_ -= pending->second.errors;
    warnings_ -= pending->second.warnings;
    fixed_ += pending->second.errors + pending->second.warnings;
    pending_.erase(pending);
  }
  if (format_ == OutputFormat::kJson) {
    const nlohmann::json line = {{"severity", "fixed"},        {"file", Cp437ToUtf8(file)},
                                 {"record", nullptr},          {"field", nullptr},
                                 {"message", Cp437ToUtf8(what)}, {"fix", nullptr},
                                 {"fixed", true}};
    Line(line.dump());
    return;
  }
  const std::string text = "fixed " + file + " " + what;
  Line(utf8_ ? Cp437ToUtf8(text) : text);
}

// Leaves the booking in place, so Wants stays true for the repair.
void Report::NotFixed(const std::string& file, const std::string& why) {
  if (format_ == OutputFormat::kJson) {
    const nlohmann::json line = {{"severity", "error"},
                                 {"file", Cp437ToUtf8(file)},
                                 {"record", nullptr},
                                 {"field", nullptr},
                                 {"message", "not fixed: " + Cp437ToUtf8(why)},
                                 {"fix", nullptr},
                                 {"fixed", false}};
    Line(line.dump());
    return;
  }
  const std::string text = "error " + file + " not fixed: " + why;
  Line(utf8_ ? Cp437ToUtf8(text) : text);
}

void Report::Kept(const std::string& file, const std::string& backup) {
  if (format_ == OutputFormat::kJson) {
    const nlohmann::json line = {{"severity", "kept"},
                                 {"file", Cp437ToUtf8(file)},
                                 {"record", nullptr},
                                 {"field", nullptr},
                                 {"message", "previous version kept as " + Cp437ToUtf8(backup)},
                                 {"fix", nullptr},
                                 {"fixed", true},
                                 {"backup", Cp437ToUtf8(backup)}};
    Line(line.dump());
    return;
  }
  const std::string text = "kept " + file + " as " + backup;
  Line(utf8_ ? Cp437ToUtf8(text) : text);
}

bool Report::Wants(std::string_view repair) const { return pending_.contains(repair); }

void Report::Summary() {
  // A run that repaired everything is not clean, so even a quiet report prints its summary.
  const bool clean = errors_ == 0 && warnings_ == 0 && fixed_ == 0;
  if (format_ == OutputFormat::kJson) {
    if (quiet_ && clean) return;
    const nlohmann::json line = {
        {"summary", {{"errors", errors_}, {"warnings", warnings_}, {"fixed", fixed_}}}};
    Line(line.dump());
    return;
  }
  const std::string summary = Plural(errors_, "error") + ", " + Plural(warnings_, "warning") +
                              ", " + std::to_string(fixed_) + " fixed";
  // A clean quiet run's verdict goes to the log only.
  if (quiet_ && clean) {
    dos::LogConverted(summary + "\n");
    return;
  }
  Line(summary);
}

// Repaired findings have left both counts by now: 3 errors, all repaired, give 0.
int Report::ExitStatus() const { return errors_ + warnings_ > 0 ? 2 : 0; }
