#include "message_rules.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <tuple>

#include "data/text.h"
#include "switches.h"

DosDate ParseDosDate(const char (&date)[15]) {
  const std::string_view text = TextOf(date);
  const auto number_at = [&](std::size_t position) {
    return position < text.size() ? LeadingNumber(text.substr(position)) : 0;
  };
  return {number_at(0), number_at(3), number_at(6)};
}

namespace {

// Two-digit years 80-99 come before 00-79; other values keep their order.
std::int64_t WindowedYear(std::int64_t year) {
  if (year >= 0 && year < 80) return year + 2000;
  if (year >= 80 && year < 100) return year + 1900;
  return year;
}

}  // namespace

bool DateBefore(const DosDate& date, const DosDate& other) {
  return std::tuple(WindowedYear(date.year), date.month, date.day) <
         std::tuple(WindowedYear(other.year), other.month, other.day);
}

DosDate CutoffDate(std::int16_t days, std::time_t now) {
  if (days == 0) return {1, 1, 80};
  const std::time_t conf_time = now - static_cast<std::time_t>(days) * 86400;
  std::tm local{};
  localtime_r(&conf_time, &local);
  char text[81] = {};
  std::strftime(text, sizeof text, "%m/%d/%y", &local);
  const std::string_view formatted(text);
  return {LeadingNumber(formatted.substr(0)), LeadingNumber(formatted.substr(3)),
          LeadingNumber(formatted.substr(6))};
}

Verdict Judge(const messptr& header, bool remove_received_private, const DosDate& cutoff) {
  if (header.perm != 0) return Verdict::kKeep;
  if (header.deld != 0) return Verdict::kDeleted;
  if (remove_received_private && header.priv != 0 && header.received != 0) {
    return Verdict::kPrivateReceived;
  }
  if (DateBefore(ParseDosDate(header.date), cutoff)) return Verdict::kTooOld;
  return Verdict::kKeep;
}
