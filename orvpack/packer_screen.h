// The packer's progress window and its report.
//
// The window (screen rows 9-16, columns 3-75, attribute 0x1E) carries the
// banner, the column headings, the line of the conference being packed and
// the totals; the counts change after every message. The report on stdout
// has a heading line, the column headings, one line per packed conference
// and a totals line: as the run goes when headless (which draws the same
// cells, for the screen dump), once the screen has been given back after a
// terminal run. Fatal messages appear in a message box with one "Ok" button
// (not in a headless run) and on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/ui.h"

struct PackCounts {
  std::int64_t removed = 0;
  std::int64_t saved = 0;
  std::int64_t examined = 0;
};

class PackerScreen {
 public:
  // Starts the UI and draws the window with banner and headings; the
  // banner of a dry run says that nothing is changed.
  void Open(bool dry_run = false);

  // The line of conference `number`, counts 0, and the totals.
  void ShowConference(std::int64_t number, std::string_view description,
                      const PackCounts& conference, const PackCounts& totals);
  // The counts after each message.
  void ShowCounts(const PackCounts& conference, const PackCounts& totals);
  // "Renumbering" over the conference's counts, then the spinner per message.
  void ShowRenumbering();
  void ShowSpinner(std::int64_t position);
  // "Not packed" over the conference's counts, and the totals as they were
  // before the conference.
  void ShowNotPacked(const PackCounts& totals);

  // The report's first lines: `heading` (see dos::RunHeading) and the
  // column headings.
  void ReportHeading(const std::string& heading) const;
  // Report line of a packed conference, and the totals at the end.
  void ReportConference(std::int64_t number, std::string_view description,
                        const PackCounts& conference) const;
  void ReportTotals(const PackCounts& totals) const;
  // The report's last line: "Attachments deleted: 2; bytes freed: 80135;
  // run took 1.3 s." (a negative `bytes_freed` says how much MWORK grew).
  // A dry run (`dry_run`) says what a pack would delete and free instead.
  void ReportEnding(std::int64_t attachments_deleted, std::int64_t bytes_freed, double seconds,
                    bool dry_run = false) const;
  // A dry run's report line of a conference that a pack would leave as it
  // is, and why.
  void ReportNotPacked(std::int64_t number, std::string_view description,
                       const std::string& reason) const;
  // Lines of the report in the output character set, as they are.
  void ReportLines(const std::string& text) const;

  // A message for the sysop that is not fatal: on stderr, at once when
  // headless, else after the screen has been given back at exit.
  void Notice(const std::string& text) const;

  // Shows the lines in the message box (while the screen is up), prints
  // them on stderr and ends the run with status 1 (dos::EndFatal).
  [[noreturn]] void Fatal(const char* line1, const char* line2 = nullptr,
                          const char* line3 = nullptr) const;

 private:
  UIWindow* window_ = nullptr;
  bool headless_ = true;
  // The counts last written on the conference's line and on the totals
  // line; empty when something else was written there since.
  std::string shown_conference_counts_;
  std::string shown_total_counts_;
};
