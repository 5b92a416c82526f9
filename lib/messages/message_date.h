// The date of a message header ("MM/DD/YY" in the first eight characters of
// `date`, as "%m/%d/%y" writes it) and the order of such dates.
//
// Dates carry two-digit years; 80-99 are 1980-1999 and 00-79 are 2000-2079,
// so that the order of dates holds across the century.
#pragma once

#include <cstdint>
#include <string_view>

namespace msgbase {

struct DosDate {
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t year = 0;  // two digits as stored
};

// Month, day and year read at positions 0, 3 and 6 of a "MM/DD/YY" text (a
// missing number reads as 0).
DosDate ParseDosDate(const char (&date)[15]);

// The full year of a stored two-digit year: 80-99 are 1980-1999, 00-79
// 2000-2079; other values stay as they are.
std::int64_t FullYear(std::int64_t two_digit_year);

// True when `date` lies before `other`: century-windowed year first, then
// month, then day, each compared as read (so out-of-range fields never spill
// into the next one).
bool DateBefore(const DosDate& date, const DosDate& other);

// Leading whitespace, an optional sign and the digits that follow, as atoi
// reads them; 0 when there are none. Clamped to the int32 range instead of
// overflowing.
std::int64_t LeadingNumber(std::string_view text);

}  // namespace msgbase
