/*
 * Draws the packer's window and writes its report lines, notices and fatal messages. The window
 * and the report build their lines from the same helpers, so both have the same columns.
 * ShowConference draws the two count lines whole, and ShowCounts then rewrites only the cells that
 * changed, going by the texts remembered as shown. Whatever else writes over a count line must
 * clear its remembered text, or later updates would leave stale cells on the screen. Open has to
 * come first, since it creates the window and finds out whether the run is headless.
 */
#include "packer_screen.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "dos/run_ending.h"
#include "dos/run_report.h"

namespace {

constexpr int kWindowAttr = 0x1E;
// Lines start at column 2 and the name part takes 4 + 1 + 40 + 1 = 46 cells, so the counts begin
// at 48.
constexpr int kCountsColumn = 48;
// "Renumbering " fills 12 cells from column 48, which puts the spinner right behind it at 60.
constexpr int kSpinnerColumn = 60;
constexpr int kConferenceRow = 5;
constexpr int kTotalsRow = 6;
constexpr const char* kBanner = "OrvPack 5.0 - A Message Base Packer for OrvBBS (R)";
constexpr const char* kBannerSecondLine = "Safe to run while the nodes are on line";
constexpr const char* kDryRunSecondLine = "Dry run: nothing is changed";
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
  void Add(const std::string& text) {
    text_ += text;
    // Logged at once, although the terminal gets the text only at exit.
    dos::LogText(text);
  }

 private:
  std::string text_;
};
DeferredNotices deferred_notices;

// The three counts as "%7d %7d %7d" would print them. The counts change
// after every message, so they are formatted without printf.
struct CountsText {
  // Three fields of 7 and two blanks between them: 23.
  static constexpr std::size_t kUsualLength = 23;  // every count below 10,000,000
  // Holds the worst case: three counts of 20 characters, two blanks and the terminator make 63.
  std::array<char, 72> text{};
  std::size_t length = 0;
  const char* c_str() const { return text.data(); }
};

// Collects the digits from the last to the first, then pads and writes them in reverse: -42 is
// stored as "24-" and comes out as four blanks and "-42". A count wider than 7 is written in full,
// as printf would. Returns the position after the last character and writes no terminator.
char* PutCount(std::int64_t value, char* out) {
  constexpr int kWidth = 7;
  std::array<char, 24> digits{};
  int n = 0;
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // The body runs at least once, so that zero gives "0" and not an empty field.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  for (int pad = n; pad < kWidth; ++pad) *out++ = ' ';
  while (n > 0) *out++ = digits[--n];
  return out;
}

CountsText Counts(const PackCounts& counts) {
  CountsText result;
  char* out = PutCount(counts.removed, result.text.data());
  *out++ = ' ';
  out = PutCount(counts.saved, out);
  *out++ = ' ';
  out = PutCount(counts.examined, out);
  *out = '\0';
  result.length = static_cast<std::size_t>(out - result.text.data());
  return result;
}

// Writes `counts` at `row`, `column` of the window over `shown`, the counts
// written there last (empty when unknown): only the runs of cells that
// differ, and always the last cell, so that the screen and the cursor end
// exactly as after writing the whole text.
void WriteCounts(UIWindow* window, int row, int column, const CountsText& counts,
                 std::string& shown) {
  // Comparing cell by cell only makes sense when both texts have the usual 23 characters. A wider
  // count, or an empty `shown`, has the text written whole.
  if (counts.length != CountsText::kUsualLength || shown.size() != counts.length) {
    UIWinOutStr(window, row, column, counts.c_str());
    shown.assign(counts.c_str(), counts.length);
    return;
  }
  const std::size_t last = counts.length - 1;
  std::size_t i = 0;
  // Going from counts 1, 9, 10 to 1, 10, 11 changes cells 13, 14 and 22, so "10" is written at
  // `column` + 13 and "1" at `column` + 22.
  while (i < counts.length) {
    if (counts.text[i] == shown[i] && i != last) {
      ++i;
      continue;
    }
    // Filled with zeros and one longer than the longest run, so the text in it is always
    // terminated.
    std::array<char, CountsText::kUsualLength + 1> run{};
    std::size_t run_length = 0;
    const std::size_t start = i;
    while (i < counts.length && (counts.text[i] != shown[i] || i == last)) {
      run[run_length++] = counts.text[i++];
    }
    UIWinOutStr(window, row, column + static_cast<int>(start), run.data());
  }
  shown.assign(counts.c_str(), counts.length);
}

// "nnnn Description ", the start of a conference's line.
std::string ConferenceName(std::int64_t number, std::string_view description) {
  char text[128];
  // The precision lets a description without a terminator be printed. The counts line up at column
  // 48 as long as the number has at most 4 digits and the description at most 40 characters.
  std::snprintf(text, sizeof text, "%04" PRId64 " %-40.*s ", number,
                static_cast<int>(description.size()), description.data());
  return text;
}

std::string ConferenceLine(std::int64_t number, std::string_view description,
                           const PackCounts& counts) {
  return ConferenceName(number, description) + Counts(counts).c_str();
}

std::string Headings() {
  char headings[128];
  // 46 cells for the name part and three right-aligned fields of 7, matching the layout of
  // ConferenceLine.
  std::snprintf(headings, sizeof headings, "%-46s%7s %7s %7s", "     Conference", "Removed",
                "Saved", "Total");
  return headings;
}

std::string TotalsLine(const PackCounts& totals) {
  char text[128];
  // 5 + 40 + 1 cells take the place of the number and description, so the totals stand under the
  // counts.
  std::snprintf(text, sizeof text, "%5s%-40s ", "", "Total");
  return text + std::string(Counts(totals).c_str());
}

}  // namespace

void PackerScreen::Open(bool dry_run) {
  UISIV1();
  // Kept for Notice, which must know whether there is a screen to wait for.
  headless_ = UIHeadless();
  UIMenuNormal = kWindowAttr;
  UIMenuHighlight = kWindowAttr;
  UIMenuHotkey = 0x1C;
  UIMouseOff();
  window_ = UIWinOpen(9, 3, 16, 75, kWindowAttr, 0);
  UICenter(10, 40, kBanner);
  UICenter(11, 40, dry_run ? kDryRunSecondLine : kBannerSecondLine);
  // These three calls together fill row 12 from column 3 to 75, the window's full width, below the
  // banner on rows 10 and 11.
  UIFillOne(12, 3, 0xC7, kWindowAttr);
  UIFill(12, 4, 12, 74, 0xC4, kWindowAttr);
  UIFillOne(12, 75, 0xB6, kWindowAttr);
  UIWinOutStr(window_, 4, 2, Headings().c_str());
}

void PackerScreen::ReportHeading(const std::string& heading) const {
  dos::ReportConverted(stdout, heading + "\n" + Headings() + "\n");
}

void PackerScreen::ShowConference(std::int64_t number, std::string_view description,
                                  const PackCounts& conference, const PackCounts& totals) {
  UIWinOutStr(window_, kConferenceRow, 2, ConferenceLine(number, description, conference).c_str());
  UIWinOutStr(window_, kTotalsRow, 2, TotalsLine(totals).c_str());
  // Cleared so that the next ShowCounts writes both texts whole and starts comparing from there.
  shown_conference_counts_.clear();
  shown_total_counts_.clear();
}

void PackerScreen::ShowCounts(const PackCounts& conference, const PackCounts& totals) {
  WriteCounts(window_, kConferenceRow, kCountsColumn, Counts(conference), shown_conference_counts_);
  WriteCounts(window_, kTotalsRow, kCountsColumn, Counts(totals), shown_total_counts_);
}

void PackerScreen::ShowRenumbering() {
  shown_conference_counts_.clear();
  // Padded to 23 cells to cover the counts that stood here.
  UIWinOutStr(window_, kConferenceRow, kCountsColumn, "Renumbering            ");
}

void PackerScreen::ShowSpinner(std::int64_t position) {
  // The spinner's cell lies inside the counts' 23 cells, so the remembered text no longer matches
  // the screen.
  shown_conference_counts_.clear();
  const char wheel[2] = {kWheel[position % 4], '\0'};
  UIWinOutStr(window_, kConferenceRow, kSpinnerColumn, wheel);
}

void PackerScreen::ShowNotPacked(const PackCounts& totals) {
  shown_conference_counts_.clear();
  UIWinOutStr(window_, kConferenceRow, kCountsColumn, "Not packed             ");
  // The totals line was not overwritten, so it can still be updated by its differences.
  WriteCounts(window_, kTotalsRow, kCountsColumn, Counts(totals), shown_total_counts_);
}

void PackerScreen::ReportConference(std::int64_t number, std::string_view description,
                                    const PackCounts& conference) const {
  dos::ReportText(stdout, ConferenceLine(number, description, conference) + "\n");
}

void PackerScreen::ReportTotals(const PackCounts& totals) const {
  dos::ReportText(stdout, TotalsLine(totals) + "\n");
}

void PackerScreen::ReportEnding(std::int64_t attachments_deleted, std::int64_t bytes_freed,
                                double seconds, bool dry_run) const {
  const char* const deleted = dry_run ? "Attachments that would be deleted" : "Attachments deleted";
  const char* const freed = dry_run ? "bytes that would be freed" : "bytes freed";
  const char* const grew = dry_run ? "MWORK would grow" : "MWORK grew";
  char text[240];
  // When the files take more room than before, the growth is printed as a positive number: -5000
  // gives "bytes freed: none (MWORK grew by 5000 bytes, backups kept)".
  if (bytes_freed >= 0) {
    std::snprintf(text, sizeof text, "%s: %" PRId64 "; %s: %" PRId64 "; run took %.1f s.\n",
                  deleted, attachments_deleted, freed, bytes_freed, seconds);
  } else {
    std::snprintf(text, sizeof text,
                  "%s: %" PRId64 "; %s: none (%s by %" PRId64 " bytes, backups kept); run took %.1f s.\n",
                  deleted, attachments_deleted, freed, grew, -bytes_freed, seconds);
  }
  dos::ReportConverted(stdout, text);
  if (dry_run) dos::ReportConverted(stdout, "Dry run: nothing was changed.\n");
}

void PackerScreen::ReportNotPacked(std::int64_t number, std::string_view description,
                                   const std::string& reason) const {
  dos::ReportText(stdout, ConferenceName(number, description) + "Not packed\n");
  dos::ReportConverted(stdout, "     " + reason + "; a pack leaves it as it is.\n");
}

void PackerScreen::ReportLines(const std::string& text) const { dos::ReportConverted(stdout, text); }

void PackerScreen::Notice(const std::string& text) const {
  // With a window open, text on stderr would spoil the screen, so it waits in `deferred_notices`
  // until exit.
  if (headless_) {
    dos::ReportConverted(stderr, text);
  } else {
    deferred_notices.Add(text);
  }
}

void PackerScreen::Fatal(const char* line1, const char* line2, const char* line3) const {
  std::string text = std::string(line1) + "\n";
  // `line2` and `line3` may be null and are then left out; `line1` must not be null.
  for (const char* line : {line2, line3}) {
    if (line != nullptr) text += std::string(line) + "\n";
  }
  dos::EndFatal(text);
}
