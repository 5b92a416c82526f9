// The message base: MCONF.DAT and every conference's files, in the layout of
// the chosen release.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conferences.h"
#include "installation.h"
#include "messages/message_base.h"
#include "options.h"
#include "outfile.h"

struct MessageBaseSummary {
  std::int64_t messages = 0;
  std::int64_t text_bytes = 0;    // decoded text, NULs included
  std::int64_t lzss_texts = 0;    // texts stored with method 1
  std::int64_t attachments = 0;
  std::int64_t shared_texts = 0;  // 2.1 headers that point at another's text
};

// Writes every conference's files, then MCONF.DAT with each conference's
// highest message number.
MessageBaseSummary WriteMessageBase(const Installation& installation, const Options& options,
                                    std::vector<ConferencePlan>& conferences, Cast& cast);

// The three files of one conference, open for writing.
struct ConferenceFileSet {
  ConferenceFileSet(const Installation& installation, int conference);
  void Close();

  int conference;
  OutFile ptr, idx, txt;
};

// Release 4.x / 5.0 / 3.3 conference files (messages in header order).
void WriteConference(const Installation& installation, const Options& options,
                     ConferencePlan& conference, Cast& cast, AttachmentBudget& attachments,
                     MessageBaseSummary& summary);
// Release 2.1 conference files (texts out of header order, some shared).
void WriteConference21(const Installation& installation, const Options& options,
                       ConferencePlan& conference, Cast& cast, MessageBaseSummary& summary);

// A text offset as the header holds it; refused past 2 GB.
std::int32_t CheckedOffset(std::int64_t position, int conference);
// The offset of the next text of the file.
inline std::int32_t TextOffset(const OutFile& txt, int conference) {
  return CheckedOffset(txt.Size(), conference);
}
