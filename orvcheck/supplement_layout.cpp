/*
 * Works out which layout of per-user records explains a file's size, and carries records from one
 * layout to another. A record holds its conference entries first and its file area words after
 * them, so both counts are needed to find a word. FindSupplementLayout compares the size with the
 * current layout and proposes another; Relayout then converts one record at a time, and
 * RelayoutDetail words the effect. The functions keep no state and work on sizes and bytes handed
 * to them.
 */
#include "supplement_layout.h"

#include <algorithm>
#include <cstdlib>

#include "records/records.h"
#include "repair_names.h"

namespace {

constexpr std::int64_t kEntryBytes = static_cast<std::int64_t>(kMessLmrSize);
constexpr std::int64_t kAreaBytes = 2;

std::string Counted(std::int64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

std::int64_t SupplementLayout::RecordBytes() const {
  return conferences * kEntryBytes + areas * kAreaBytes;
}

SupplementFinding FindSupplementLayout(std::int64_t size_bytes, std::int64_t users,
                                       SupplementLayout current) {
  SupplementFinding finding;
  finding.found = current;
  const std::int64_t record = current.RecordBytes();
  const std::int64_t expected = users * record;
  if (size_bytes == expected) return finding;
  // Whole records of the current layout beyond the users are users that
  // USERS.DAT no longer counts, not records of another layout.
  if (record > 0 && size_bytes > expected && size_bytes % record == 0) {
    // For example, 10 users with 50 areas and no conferences need 1000 bytes. A size of 1100 is 11
    // whole records; the division below would read it as 110 bytes each, or 55 areas.
    finding.shape = SupplementShape::kSurplus;
    return finding;
  }

  if (users > 0 && size_bytes > 0 && size_bytes % users == 0) {
    const std::int64_t bytes = size_bytes / users;
    std::optional<SupplementLayout> by_conferences, by_areas;
    // Each candidate keeps one count as it is and solves for the other. A negative rest means the
    // kept part alone is larger than the record. Neither candidate can equal the current layout,
    // whose exact size has already returned.
    const std::int64_t for_conferences = bytes - current.areas * kAreaBytes;
    if (for_conferences >= 0 && for_conferences % kEntryBytes == 0) {
      by_conferences = SupplementLayout{for_conferences / kEntryBytes, current.areas};
    }
    const std::int64_t for_areas = bytes - current.conferences * kEntryBytes;
    if (for_areas >= 0 && for_areas % kAreaBytes == 0) {
      by_areas = SupplementLayout{current.conferences, for_areas / kAreaBytes};
    }
    if (by_conferences || by_areas) {
      // The candidate whose count changes less wins, and a tie goes to the conferences. The loser,
      // if there is one, is passed on in also_fits.
      const bool areas_nearer =
          by_areas && (!by_conferences || std::abs(by_areas->areas - current.areas) <
                                              std::abs(by_conferences->conferences -
                                                       current.conferences));
      finding.shape = SupplementShape::kOtherLayout;
      finding.found = areas_nearer ? *by_areas : *by_conferences;
      finding.also_fits = areas_nearer ? by_conferences : by_areas;
      return finding;
    }
  }
  // With 10 users at 100 bytes, 1005 is a surplus, 905 a short last record and 805 unexplained. An
  // empty file counts as short however many users there are.
  if (size_bytes > expected && size_bytes < expected + record) {
    finding.shape = SupplementShape::kSurplus;
  } else if (size_bytes < expected && (size_bytes == 0 || size_bytes >= expected - record)) {
    finding.shape = SupplementShape::kShortLast;
  } else {
    finding.shape = SupplementShape::kUnexplained;
  }
  return finding;
}

PartialEntry FindPartialEntry(std::int64_t size_bytes, SupplementLayout layout) {
  const std::int64_t record = layout.RecordBytes();
  // A layout without conferences and areas has empty records, and the remainder below would divide
  // by zero.
  if (record == 0) return {};
  const std::int64_t within = size_bytes % record;
  const std::int64_t areas_at = layout.conferences * kEntryBytes;
  const bool in_areas = within >= areas_at;
  const std::int64_t entry_bytes = in_areas ? kAreaBytes : kEntryBytes;
  const std::int64_t entry_at = in_areas ? within - areas_at : within;
  PartialEntry partial;
  // Zero means the file ends between two entries, even if the record itself is incomplete; `what`
  // is then not set. With 50 areas and no conferences, 205 bytes leave 1 byte of user 3's word for
  // area 3.
  partial.bytes = entry_at % entry_bytes;
  if (partial.bytes == 0) return partial;
  partial.what = (partial.bytes == 1 ? "the byte"
                                     : "the " + std::to_string(partial.bytes) + " bytes") +
                 std::string(" of user ") + std::to_string(size_bytes / record + 1) + "'s " +
                 (in_areas ? "word of file area " : "entry of conference ") +
                 std::to_string(entry_at / entry_bytes + 1) + ", cut short,";
  return partial;
}

// `record` must hold a full record of layout `from`, or the parts cut from it come out short or
// substr throws. Entries new in `to` stay zero. Dropped bytes are appended to `removed`,
// conferences before areas, so one string can collect them over many records.
std::string Relayout(std::string_view record, SupplementLayout from, SupplementLayout to,
                     std::string& removed) {
  std::string laid_out(static_cast<std::size_t>(to.RecordBytes()), '\0');
  const std::int64_t kept_conferences = std::min(from.conferences, to.conferences);
  const std::int64_t kept_areas = std::min(from.areas, to.areas);
  const std::int64_t from_areas_at = from.conferences * kEntryBytes;
  const std::int64_t to_areas_at = to.conferences * kEntryBytes;
  const auto part = [&](std::int64_t at, std::int64_t length) {
    return record.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
  };
  laid_out.replace(0, static_cast<std::size_t>(kept_conferences * kEntryBytes),
                   part(0, kept_conferences * kEntryBytes));
  // The words move whenever the conference count changes, because they start right after the last
  // entry.
  laid_out.replace(static_cast<std::size_t>(to_areas_at),
                   static_cast<std::size_t>(kept_areas * kAreaBytes),
                   part(from_areas_at, kept_areas * kAreaBytes));
  removed.append(part(kept_conferences * kEntryBytes,
                      (from.conferences - kept_conferences) * kEntryBytes));
  removed.append(part(from_areas_at + kept_areas * kAreaBytes,
                      (from.areas - kept_areas) * kAreaBytes));
  return laid_out;
}

std::string LayoutText(SupplementLayout layout) {
  return Counted(layout.conferences, "conference") + ", " + Counted(layout.areas, "area");
}

// Describes only the first difference, conferences before areas. That covers the layouts
// FindSupplementLayout proposes, which differ from the current one in a single count. Going from
// 50 areas to 45 names "areas 46-50", and from 50 to 51 "area 51".
std::string RelayoutDetail(SupplementLayout from, SupplementLayout to) {
  const auto range = [](const char* word, std::int64_t first, std::int64_t last) {
    std::string text = word;
    text += first == last ? " " : "s ";
    text += std::to_string(first);
    if (first != last) {
      text += '-';
      text += std::to_string(last);
    }
    return text;
  };
  const std::string side = SideFileName("USERS.SUP");
  if (from.conferences < to.conferences) {
    return "; the entries of " + range("conference", from.conferences + 1, to.conferences) +
           " start at zero";
  }
  if (from.conferences > to.conferences) {
    return "; the entries of " + range("conference", to.conferences + 1, from.conferences) +
           " go to " + side;
  }
  if (from.areas < to.areas) {
    return "; the words of file " + range("area", from.areas + 1, to.areas) + " start at zero";
  }
  if (from.areas > to.areas) {
    return "; the words of file " + range("area", to.areas + 1, from.areas) + " go to " + side;
  }
  return "";
}
