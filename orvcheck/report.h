// What the checker tells the sysop: one line per finding, one per repair,
// and a summary line, as text or as JSON Lines.
//
// Text:  error MWORK/M0003.IDX:12 <what is wrong>[; --fix would <repair>]
//        fixed MWORK/M0003.IDX <what was done>
//        kept MWORK/M0003.IDX as MWORK/M0003.ID~
//        3 errors, 1 warning, 2 fixed
// JSON:  {"severity":"error","file":"MWORK/M0003.IDX","record":12,
//         "field":"number","message":"...","fix":"...","fixed":false}
//        repairs with "severity":"fixed" (and "backup" where a previous
//        version was kept); last {"summary":{"errors":3,...}}.
//
// Findings and repairs are written as they happen. Notes are information
// only: they count neither as errors nor as warnings, and never change the
// exit status. A quiet report (for cron) leaves the notes out, and the
// summary too when nothing was found and nothing fixed; its heading is
// printed before its first line, so that a clean quiet run prints nothing
// (its log record, with ORVBBS_LOG, still holds the heading and summary).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

enum class Severity { kError, kWarning, kNote };

struct Finding {
  Severity severity = Severity::kError;
  std::string file;           // relative to the main directory: "MWORK/M0003.IDX"
  std::int64_t record = 0;    // from 1; 0 when the finding concerns the whole file
  std::string field;          // record field concerned, or empty
  std::string message;        // what is wrong, in the system's code page
  std::string fix;            // what --fix would do; empty when it cannot repair it
  std::string repair;         // the repair that mends it (see Report::Fixed)
};

enum class OutputFormat { kText, kJson };

class Report {
 public:
  Report(OutputFormat format, bool fixing, std::FILE* out, bool quiet = false);

  // The run's heading line (text output): printed now, or by a quiet
  // report before its first line; logged now either way.
  void Heading(const std::string& line);

  void Add(const Finding& finding);
  // The repair `repair` is done: every finding that named it counts as
  // fixed. Prints "fixed FILE what".
  void Fixed(std::string_view repair, const std::string& file, const std::string& what);
  // A repair that could not be done: "error FILE not fixed: WHY". Its
  // findings stay counted.
  void NotFixed(const std::string& file, const std::string& why);
  // A changed file's previous version kept under `backup`.
  void Kept(const std::string& file, const std::string& backup);
  // Whether any finding so far asks for `repair`.
  bool Wants(std::string_view repair) const;
  void Summary();

  // 0 when nothing is left to report, 2 when problems remain.
  int ExitStatus() const;

 private:
  void Line(const std::string& text);

  OutputFormat format_;
  bool fixing_;
  std::FILE* out_;
  bool quiet_;
  std::string heading_;       // a quiet report's heading, until its first line
  bool utf8_;                 // the terminal's character set for text output
  std::int64_t errors_ = 0;
  std::int64_t warnings_ = 0;
  std::int64_t fixed_ = 0;
  struct Pending {
    std::int64_t errors = 0;
    std::int64_t warnings = 0;
  };
  std::map<std::string, Pending, std::less<>> pending_;
};

// Text of the system's code page 437 as UTF-8.
std::string Cp437ToUtf8(std::string_view text);
