/*
 * Turns stored date text into numbers and orders two dates by year, month and day. ParseDosDate
 * reads each field through LeadingNumber; DateBefore widens the years only while comparing, so a
 * DosDate keeps them as stored.
 */
#include "messages/message_date.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <tuple>

#include "records/text.h"

namespace msgbase {

std::int64_t LeadingNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    // Capping at 2147483648 after each digit keeps the product far inside 64 bits and still allows
    // -2147483648; a positive result is cut to 2147483647 on return.
    value = std::min(kLimit + 1, value * 10 + (text[at] - '0'));
  }
  return negative ? -value : std::min(value, kLimit);
}

DosDate ParseDosDate(const char (&date)[15]) {
  const std::string_view text = TextOf(date);
  const auto number_at = [&](std::size_t position) {
    // substr throws when the position lies past the end, so a short text gives 0 here.
    return position < text.size() ? LeadingNumber(text.substr(position)) : 0;
  };
  return {number_at(0), number_at(3), number_at(6)};
}

std::int64_t FullYear(std::int64_t year) {
  if (year >= 0 && year < 80) return year + 2000;
  if (year >= 80 && year < 100) return year + 1900;
  return year;
}

bool DateBefore(const DosDate& date, const DosDate& other) {
  return std::tuple(FullYear(date.year), date.month, date.day) <
         std::tuple(FullYear(other.year), other.month, other.day);
}

}  // namespace msgbase
