// Which messages a pack removes: deleted ones, private ones already received
// (with /P), and those older than the conference's retention period, unless
// they are permanent. Dates compare as messages/message_date.h orders them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "messages/message_date.h"
#include "records/records.h"

// The cutoff of a conference kept `days` days, packing at `now`: `now` minus
// `days` days in local time; with days = 0, 01/01/80 (no age limit).
msgbase::DosDate CutoffDate(std::int16_t days, std::time_t now);

enum class Verdict { kKeep, kDeleted, kPrivateReceived, kTooOld };

// The removal rules, tested in this order: deleted, private and received
// (only with /P), older than the cutoff. A permanent message always stays.
Verdict Judge(const messptr& header, bool remove_received_private, const msgbase::DosDate& cutoff);

