// Which messages a pack removes: deleted ones, private ones already received
// (with /P), and those older than the conference's retention period, unless
// they are permanent.
//
// Dates carry two-digit years; 80-99 are 1980-1999 and 00-79 are 2000-2079,
// so that the order of dates holds across the century.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "data/records.h"

struct DosDate {
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t year = 0;  // two digits as stored
};

// Month, day and year read at positions 0, 3 and 6 of a "MM/DD/YY" text (a
// missing number reads as 0).
DosDate ParseDosDate(const char (&date)[15]);

// True when `date` lies before `other`: century-windowed year first, then
// month, then day, each compared as read (so out-of-range fields never spill
// into the next one).
bool DateBefore(const DosDate& date, const DosDate& other);

// The cutoff of a conference kept `days` days, packing at `now`: `now` minus
// `days` days in local time; with days = 0, 01/01/80 (no age limit).
DosDate CutoffDate(std::int16_t days, std::time_t now);

enum class Verdict { kKeep, kDeleted, kPrivateReceived, kTooOld };

// The removal rules, tested in this order: deleted, private and received
// (only with /P), older than the cutoff. A permanent message always stays.
Verdict Judge(const messptr& header, bool remove_received_private, const DosDate& cutoff);

