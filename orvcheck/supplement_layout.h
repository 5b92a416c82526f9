// How USERS.SUP's records are laid out, told from its size. A user's record
// is one 10-byte last-read entry per conference, then one word per file
// area; its layout is the (conferences, areas) pair it was written for.
// When MCONF.DAT or FAREA.DAT gains or loses records, USERS.SUP keeps the
// old layout until it is laid out anew; zeros added at its end instead
// would shift every record after the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct SupplementLayout {
  std::int64_t conferences = 0;
  std::int64_t areas = 0;

  std::int64_t RecordBytes() const;
  bool operator==(const SupplementLayout&) const = default;
};

enum class SupplementShape {
  kSound,        // users x records of the current layout
  kOtherLayout,  // users x records of another layout (`found`)
  kShortLast,    // the current layout, the last record cut short or missing
                 // (or the file empty): its missing entries start at zero
  kSurplus,      // the current layout and whole records, or part of one,
                 // beyond the last user's record
  kUnexplained,  // no layout with one count changed explains the size
};

struct SupplementFinding {
  SupplementShape shape = SupplementShape::kSound;
  SupplementLayout found;  // the layout the records are in
  // A second layout that fits as well, not chosen (kOtherLayout only).
  std::optional<SupplementLayout> also_fits;
};

// The shape of a USERS.SUP of `size_bytes` for `users` users whose layout
// should be `current`. Another layout is looked for with only one of the two
// counts changed; where both fit, the one nearer the current counts is
// taken (the conference count on a tie). Otherwise the current layout
// explains a size short of users x its record by at most one record (or an
// empty file), beyond it by less than one record or by whole records; no
// layout explains any other size.
SupplementFinding FindSupplementLayout(std::int64_t size_bytes, std::int64_t users,
                                       SupplementLayout current);

// The entry that a file of `size_bytes` in `layout` ends inside of: the
// bytes of it there (0 when the file ends between two entries) and what
// they are ("the 7 bytes of user 5's entry of conference 3, cut short,").
// Those bytes alone mean nothing; completed with zeros they would read as a
// value nobody wrote.
struct PartialEntry {
  std::int64_t bytes = 0;
  std::string what;
};
PartialEntry FindPartialEntry(std::int64_t size_bytes, SupplementLayout layout);

// One user's record `record` of layout `from`, laid out for `to`: the
// entries of conferences and areas that both layouts have keep their values,
// new ones are zero, and the entries only `from` has (conferences, then
// areas, beyond `to`'s counts) are appended to `removed`.
std::string Relayout(std::string_view record, SupplementLayout from, SupplementLayout to,
                     std::string& removed);

// "4 conferences, 3 areas".
std::string LayoutText(SupplementLayout layout);

// What laying out records of layout `from` for `to` does to the entries one
// of them lacks: "; the entries of conference 5 start at zero", "; the
// words of file areas 4-5 go to USERS.SU#" (empty when the layouts are
// equal).
std::string RelayoutDetail(SupplementLayout from, SupplementLayout to);
