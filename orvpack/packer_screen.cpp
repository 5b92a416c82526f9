#include "packer_screen.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWindowAttr = 0x1E;
constexpr int kCountsColumn = 48;
constexpr int kSpinnerColumn = 60;
constexpr int kConferenceRow = 5;
constexpr int kTotalsRow = 6;
constexpr const char* kBanner = "OrvPack 5.0 - A Message Base Packer for OrvBBS (R)";
constexpr const char* kBannerSecondLine = "Safe to run while the nodes are on line";
constexpr char kWheel[4] = {'-', '|', '/', '\0'};

// Messages for stderr that must wait until the terminal is restored: this
// object is built before main, so exit() destroys it after the UI's exit
// handler has given the screen back.
class DeferredNotices {
 public:
  ~DeferredNotices() {
    std::fputs(text_.c_str(), stderr);
    std::fflush(stderr);
  }
  void Add(const std::string& text) { text_ += text; }

 private:
  std::string text_;
};
DeferredNotices deferred_notices;

std::string Counts(const PackCounts& counts) {
  char text[80];
  std::snprintf(text, sizeof text, "%7" PRId64 " %7" PRId64 " %7" PRId64, counts.removed,
                counts.saved, counts.examined);
  return text;
}

std::string ConferenceLine(std::int64_t number, std::string_view description,
                           const PackCounts& counts) {
  char text[128];
  std::snprintf(text, sizeof text, "%04" PRId64 " %-40.*s ", number,
                static_cast<int>(description.size()), description.data());
  return text + Counts(counts);
}

std::string TotalsLine(const PackCounts& totals) {
  char text[128];
  std::snprintf(text, sizeof text, "%5s%-40s ", "", "Total");
  return text + Counts(totals);
}

}  // namespace

void PackerScreen::Open() {
  UISIV1();
  headless_ = UIHeadless();
  UIMenuNormal = kWindowAttr;
  UIMenuHighlight = kWindowAttr;
  UIMenuHotkey = 0x1C;
  UIMouseOff();
  window_ = UIWinOpen(9, 3, 16, 75, kWindowAttr, 0);
  UICenter(10, 40, kBanner);
  UICenter(11, 40, kBannerSecondLine);
  UIFillOne(12, 3, 0xC7, kWindowAttr);
  UIFill(12, 4, 12, 74, 0xC4, kWindowAttr);
  UIFillOne(12, 75, 0xB6, kWindowAttr);
  char headings[128];
  std::snprintf(headings, sizeof headings, "%-46s%7s %7s %7s", "     Conference", "Removed",
                "Saved", "Total");
  UIWinOutStr(window_, 4, 2, headings);
}

void PackerScreen::ShowConference(std::int64_t number, std::string_view description,
                                  const PackCounts& conference, const PackCounts& totals) {
  UIWinOutStr(window_, kConferenceRow, 2, ConferenceLine(number, description, conference).c_str());
  UIWinOutStr(window_, kTotalsRow, 2, TotalsLine(totals).c_str());
}

void PackerScreen::ShowCounts(const PackCounts& conference, const PackCounts& totals) {
  UIWinOutStr(window_, kConferenceRow, kCountsColumn, Counts(conference).c_str());
  UIWinOutStr(window_, kTotalsRow, kCountsColumn, Counts(totals).c_str());
}

void PackerScreen::ShowRenumbering() {
  UIWinOutStr(window_, kConferenceRow, kCountsColumn, "Renumbering            ");
}

void PackerScreen::ShowSpinner(std::int64_t position) {
  const char wheel[2] = {kWheel[position % 4], '\0'};
  UIWinOutStr(window_, kConferenceRow, kSpinnerColumn, wheel);
}

void PackerScreen::ShowNotPacked(const PackCounts& totals) {
  UIWinOutStr(window_, kConferenceRow, kCountsColumn, "Not packed             ");
  UIWinOutStr(window_, kTotalsRow, kCountsColumn, Counts(totals).c_str());
}

void PackerScreen::ReportConference(std::int64_t number, std::string_view description,
                                    const PackCounts& conference) const {
  if (!headless_) return;
  std::printf("%s\n", ConferenceLine(number, description, conference).c_str());
  std::fflush(stdout);
}

void PackerScreen::ReportTotals(const PackCounts& totals) const {
  if (!headless_) return;
  std::printf("%s\n", TotalsLine(totals).c_str());
  std::fflush(stdout);
}

void PackerScreen::Notice(const std::string& text) const {
  if (headless_) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  } else {
    deferred_notices.Add(text);
  }
}

void PackerScreen::Fatal(const char* line1, const char* line2) const {
  if (!headless_) {
    static const EXTMENU kOk[] = {{"Ok", 0, nullptr, nullptr}};
    if (line2 != nullptr) {
      dialog(13, 40, 1, kOk, 1, 2, line1, line2);
    } else {
      dialog(13, 40, 1, kOk, 1, 1, line1);
    }
  }
  Notice(std::string(line1) + "\n" + (line2 != nullptr ? std::string(line2) + "\n" : ""));
  std::exit(1);
}
