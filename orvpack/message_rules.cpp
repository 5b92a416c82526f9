/*
 * Works out a conference's age cutoff as month, day and two-digit year, and gives each message
 * header a verdict in which the first matching rule wins.
 */
#include "message_rules.h"

#include <ctime>
#include <string_view>

#include "messages/message_date.h"

msgbase::DosDate CutoffDate(std::int16_t days, std::time_t now) {
  if (days == 0) return {1, 1, 80};
  const std::time_t conf_time = now - static_cast<std::time_t>(days) * 86400;
  std::tm local{};
  localtime_r(&conf_time, &local);
  char text[81] = {};
  std::strftime(text, sizeof text, "%m/%d/%y", &local);
  const std::string_view formatted(text);
  // The text has fixed widths, such as 03/09/24, so its numbers start at offsets 0, 3 and 6 and
  // give {3, 9, 24}.
  return {msgbase::LeadingNumber(formatted.substr(0)), msgbase::LeadingNumber(formatted.substr(3)),
          msgbase::LeadingNumber(formatted.substr(6))};
}

Verdict Judge(const messptr& header, bool remove_received_private, const msgbase::DosDate& cutoff) {
  if (header.perm != 0) return Verdict::kKeep;
  if (header.deld != 0) return Verdict::kDeleted;
  if (remove_received_private && header.priv != 0 && header.received != 0) {
    return Verdict::kPrivateReceived;
  }
  if (msgbase::DateBefore(msgbase::ParseDosDate(header.date), cutoff)) return Verdict::kTooOld;
  return Verdict::kKeep;
}
