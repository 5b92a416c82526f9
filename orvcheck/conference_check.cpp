/*
 * Checks one conference by walking its headers in file order and holding each against its index
 * entry, text record and attachment. CheckSizes has to run first: it sets the header count and
 * decides whether index entries can be compared. The loop in Run fills numbers_, replies_ and
 * texts_, from which CheckOrigins and CheckOverlaps work once it has ended. A failed read clears
 * read_completely and ends the run, so those checks do not judge a partial list. Findings go to
 * the Report; the returned ConferenceFacts carries what the repairs need.
 */
#include "conference_check.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "check_files.h"
#include "lzss/lzss.h"
#include "messages/message_base.h"
#include "messages/namekey.h"
#include "records/text.h"
#include "repair_names.h"

namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  // The prefix, eight digits and the closing null take 11 of the 16 bytes; a 32-bit value cannot
  // need more than eight digits.
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// MM/DD/YY in the first eight characters, as "%m/%d/%y" writes it.
bool IsDosDate(std::string_view text) {
  // Refusing shorter text here keeps the fixed positions below in range. Characters after the
  // eighth are not looked at.
  if (text.size() < 8) return false;
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  for (const std::size_t i : {0, 1, 3, 4, 6, 7}) {
    if (!digit(i)) return false;
  }
  if (text[2] != '/' || text[5] != '/') return false;
  // 03/15/99 gives month 3 and day 15. The day is held to 1 to 31 whatever the month, and the year
  // may be any two digits.
  const int month = (text[0] - '0') * 10 + (text[1] - '0');
  const int day = (text[3] - '0') * 10 + (text[4] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// One LZSS text decoded into a buffer of the BBS's size.
enum class DecodeOutcome { kComplete, kTruncated, kTooLong };

DecodeOutcome DecodeLzss(const char* data, std::size_t length) {
  // One work area serves all calls instead of being set up for each message, so two threads must
  // not decode at the same time.
  static lzss::DecodeWork work;
  switch (lzss::Decode({data, length}, msgbase::kMaxDecodedBytes, work).status) {
    case lzss::Status::kOk:
      return DecodeOutcome::kComplete;
    case lzss::Status::kOutputFull:
      return DecodeOutcome::kTooLong;
    case lzss::Status::kTruncated:
      break;
  }
  return DecodeOutcome::kTruncated;
}

// The state of one check. The facts and lists grow during Run and are not reset, so an object is
// good for one Run. It keeps references to the input and the report, and both must outlive it.
class ConferenceChecker {
 public:
  ConferenceChecker(const ConferenceInput& input, Report& report)
      : input_(input),
        report_(report),
        index_repair_(IndexRepair(input.conference)),
        ptr_name_(msgbase::ConferenceFileName(input.conference, "PTR")),
        idx_name_(msgbase::ConferenceFileName(input.conference, "IDX")),
        txt_name_(msgbase::ConferenceFileName(input.conference, "TXT")) {}

  ConferenceFacts Run();

 private:
  void CheckSizes();
  void CheckMessage(std::int64_t k, const messptr& header, const messidx* index);
  void CheckIndexEntry(std::int64_t k, const messptr& header, const messidx& index);
  void CheckText(std::int64_t k, const messptr& header);
  void CheckOverlaps();
  void CheckOrigins();
  void CheckHighest();
  bool InUse(const std::string& name, ReadOutcome outcome);

  // Takes the bare file name and puts it under MWORK/. Record 0 stands for a finding tied to no
  // single record, and damage that has no repair leaves `fix` and `repair` empty.
  void Add(Severity severity, const std::string& name, std::int64_t record, std::string field,
           std::string message, std::string fix = {}, std::string repair = {}) {
    report_.Add({severity, "MWORK/" + name, record, std::move(field), std::move(message),
                 std::move(fix), std::move(repair)});
  }
  // Every index finding goes through here, so index_wrong cannot be forgotten. They all carry the
  // same repair name, because one rebuild answers them all.
  void AddIndexError(std::int64_t record, std::string field, std::string message) {
    facts_.index_wrong = true;
    Add(Severity::kError, idx_name_, record, std::move(field), std::move(message), RebuildIndex(),
        index_repair_);
  }
  std::string RebuildIndex() const { return "rebuild " + idx_name_ + " from " + ptr_name_; }

  const ConferenceInput& input_;
  Report& report_;
  const std::string index_repair_;
  const std::string ptr_name_, idx_name_, txt_name_;
  ConferenceFacts facts_;
  std::int64_t index_entries_ = 0;
  bool check_index_entries_ = false;
  std::vector<std::int32_t> numbers_;  // in header order
  // Cleared at the first number that is not above the one before it. While it holds, CheckOrigins
  // can search numbers_ as it stands.
  bool numbers_ascending_ = true;
  struct Reply {
    std::int64_t record;
    std::int32_t number;
    std::int32_t origin;
  };
  std::vector<Reply> replies_;          // replies to check once all numbers are known
  // The text record of each header whose text lies inside the text file:
  // bytes [start, end) of Mnnnn.TXT.
  struct TextSpan {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t record;
    std::int32_t number;
  };
  std::vector<TextSpan> texts_;
  // Made by the first CheckText and kept for the messages after it; a conference without messages
  // never creates it.
  std::optional<WindowReader> text_reader_;
};

ConferenceFacts ConferenceChecker::Run() {
  CheckSizes();
  // Without a header file there is nothing to walk, but `highest` can still be wrong: it is then
  // compared with a largest number of 0.
  if (input_.headers == nullptr) {
    CheckHighest();
    return facts_;
  }

  std::optional<WindowReader> headers(std::in_place, *input_.headers);
  std::optional<WindowReader> index;
  if (check_index_entries_) index.emplace(*input_.index);
  // The count comes from the size of the header file, so damaged contents cannot inflate these
  // reservations.
  numbers_.reserve(static_cast<std::size_t>(facts_.headers));
  texts_.reserve(static_cast<std::size_t>(facts_.headers));
  for (std::int64_t k = 1; k <= facts_.headers; ++k) {
    // Records count from 1 in the report but lie from 0 in the file: header 3 starts at 2 *
    // kMessPtrSize.
    const char* header_bytes = headers->At((k - 1) * static_cast<std::int64_t>(kMessPtrSize), kMessPtrSize);
    if (header_bytes == nullptr) {
      InUse(ptr_name_, headers->outcome());
      return facts_;
    }
    messptr header;
    // Copied rather than cast, because the bytes in the reader's window need not be aligned for a
    // messptr.
    std::memcpy(&header, header_bytes, sizeof header);
    const messidx* entry = nullptr;
    messidx index_entry;
    if (index) {
      const char* index_bytes = index->At((k - 1) * static_cast<std::int64_t>(kMessIdxSize), kMessIdxSize);
      if (index_bytes == nullptr) {
        InUse(idx_name_, index->outcome());
        return facts_;
      }
      std::memcpy(&index_entry, index_bytes, sizeof index_entry);
      entry = &index_entry;
    }
    CheckMessage(k, header, entry);
    // CheckMessage returns nothing, so a text that could not be read shows only in this flag.
    // Without the test the loop would go on and the checks below would run.
    if (!facts_.read_completely) return facts_;
  }
  CheckOverlaps();
  CheckOrigins();
  CheckHighest();
  return facts_;
}

// Clearing the flag is what stops the check, as the callers do not use the returned value. The
// report gets a warning about the file, not a finding of damage.
bool ConferenceChecker::InUse(const std::string& name, ReadOutcome outcome) {
  facts_.read_completely = false;
  ReportUnread(report_, "MWORK/" + name, outcome);
  return false;
}

void ConferenceChecker::CheckSizes() {
  const std::int64_t header_bytes = input_.headers ? input_.headers->size_bytes() : 0;
  const std::int64_t index_bytes = input_.index ? input_.index->size_bytes() : 0;
  // The division drops a partial record and the remainder counts its bytes: ten whole headers and
  // 7 bytes more give headers 10 and a tail of 7, reported as record 11.
  facts_.headers = header_bytes / static_cast<std::int64_t>(kMessPtrSize);
  facts_.header_tail_bytes = header_bytes % static_cast<std::int64_t>(kMessPtrSize);
  index_entries_ = index_bytes / static_cast<std::int64_t>(kMessIdxSize);
  const std::int64_t index_tail = index_bytes % static_cast<std::int64_t>(kMessIdxSize);

  if (facts_.header_tail_bytes != 0) {
    Add(Severity::kError, ptr_name_, facts_.headers + 1, "",
        "ends in a partial record of " + std::to_string(facts_.header_tail_bytes) + " bytes",
        "move them to " + SideFileName(ptr_name_), TailRepair("MWORK/" + ptr_name_));
  }
  // At most one of these findings is made, the broadest first, since the same rebuild mends each.
  // An absent index is no error while there are no headers, and a partial record is mentioned only
  // when the counts agree.
  if (input_.index == nullptr && facts_.headers > 0) {
    AddIndexError(0, "", "is missing");
  } else if (index_entries_ != facts_.headers) {
    AddIndexError(0, "", "has " + std::to_string(index_entries_) + " records, " + ptr_name_ +
                             " has " + std::to_string(facts_.headers));
  } else if (index_tail != 0) {
    AddIndexError(index_entries_ + 1, "",
                  "ends in a partial record of " + std::to_string(index_tail) + " bytes");
  }
  // Entry by entry only where the counts agree: one entry too few or too
  // many would make every later entry look wrong.
  check_index_entries_ = input_.index != nullptr && index_entries_ == facts_.headers;
  if (input_.texts == nullptr && facts_.headers > 0) {
    Add(Severity::kError, txt_name_, 0, "",
        "is missing: the texts of " + std::to_string(facts_.headers) + " messages are lost");
  }
}

void ConferenceChecker::CheckMessage(std::int64_t k, const messptr& header, const messidx* index) {
  const std::int32_t number = header.number;
  // Each number is compared with the header just before it, not with the largest so far: 5, 3, 4
  // gives one finding, for the 3. An equal number is reported too.
  if (!numbers_.empty() && number <= numbers_.back()) {
    numbers_ascending_ = false;
    Add(Severity::kError, ptr_name_, k, "number",
        "message number " + std::to_string(number) + " is not above " +
            std::to_string(numbers_.back()) + " of the header before it");
  }
  numbers_.push_back(number);
  // Starts from 0, so negative numbers in damaged headers do not pull it below that.
  facts_.largest_number = std::max(facts_.largest_number, number);

  if (!IsDosDate(TextOf(header.date))) {
    Add(Severity::kError, ptr_name_, k, "date",
        "message " + std::to_string(number) + ": date " + Quoted(TextOf(header.date)) +
            " is not of the form MM/DD/YY");
  }
  if (index != nullptr) CheckIndexEntry(k, header, *index);
  if (input_.texts != nullptr) CheckText(k, header);
  // An origin of 0 marks a message that answers none. The others wait for CheckOrigins, because
  // numbers_ is still incomplete here.
  if (header.origin != 0) replies_.push_back({k, number, header.origin});

  const std::string_view attached = TextOf(header.attached);
  if (!attached.empty()) {
    // Called before the file is looked for, so the caller also learns the names of attachments
    // that are missing.
    if (input_.attachment_named) input_.attachment_named(attached);
    // Without a callback the file counts as missing; testing for it first also avoids calling an
    // empty std::function, which would throw.
    if (!input_.attachment_exists || !input_.attachment_exists(attached)) {
      Add(Severity::kError, ptr_name_, k, "attached",
          "message " + std::to_string(number) + ": the attached file " + Quoted(attached) +
              " is not in MWORK");
    }
  }
}

void ConferenceChecker::CheckIndexEntry(std::int64_t k, const messptr& header,
                                        const messidx& index) {
  const auto differs = [&](const char* field, std::int64_t in_index, std::int64_t in_header) {
    AddIndexError(k, field,
                  std::string(field) + " " + std::to_string(in_index) + " differs from " +
                      std::to_string(in_header) + " in header " + std::to_string(k) + " of " +
                      ptr_name_);
  };
  if (index.number != header.number) differs("number", index.number, header.number);
  if (index.origin != header.origin) differs("origin", index.origin, header.origin);

  // The index holds a key for each name instead of the name itself, so the key is computed again
  // from the header's name and the two keys are compared. The finding shows both keys and the
  // name.
  const auto key_differs = [&](const char* field, std::uint32_t in_index, std::string_view name,
                               const char* party) {
    const std::uint32_t key = msgbase::NameKey(name);
    if (key == in_index) return;
    AddIndexError(k, field,
                  std::string(field) + " " + Hex(in_index) + " is not the name key " + Hex(key) +
                      " of the " + party + " " + Quoted(name));
  };
  key_differs("fromcrc", index.fromcrc, TextOf(header.from), "sender");
  key_differs("tocrc", index.tocrc, TextOf(header.to), "recipient");
}

void ConferenceChecker::CheckText(std::int64_t k, const messptr& header) {
  if (!text_reader_) text_reader_.emplace(*input_.texts);
  WindowReader& texts = *text_reader_;
  const std::int64_t size = texts.size_bytes();
  const std::int64_t offset = header.offset;
  // The findings' wording is put together only for a finding: this runs for
  // every message.
  const auto message = [&] { return "message " + std::to_string(header.number) + ": "; };
  // The whole messtext has to fit, not just its first byte. The sum is made in 64 bits, so a large
  // offset cannot wrap round and pass. An offset exactly sizeof(messtext) before the end is
  // accepted, as an empty text can end there.
  if (offset < 0 || offset + static_cast<std::int64_t>(sizeof(messtext)) > size) {
    Add(Severity::kError, ptr_name_, k, "offset",
        message() + "the text offset " + std::to_string(offset) + " lies outside " + txt_name_ +
            " (" + std::to_string(size) + " bytes)");
    return;
  }
  const char* record_bytes = texts.At(offset, sizeof(messtext));
  if (record_bytes == nullptr) {
    InUse(txt_name_, texts.outcome());
    return;
  }
  messtext text;
  std::memcpy(&text, record_bytes, sizeof text);
  const std::uint16_t length = text.length;
  const auto at = [&] { return message() + "the text at offset " + std::to_string(offset); };
  // The length and method are judged before the record is trusted any further: a text refused here
  // is neither entered in texts_ nor decoded, so one bad field does not bring overlap findings
  // with it.
  if (length > msgbase::kMaxTextLength) {
    Add(Severity::kError, txt_name_, 0, "length",
        at() + " is " + std::to_string(length) + " bytes long; at most 39998 are allowed");
    return;
  }
  if (text.method != kTextPlain && text.method != kTextLzss) {
    Add(Severity::kError, txt_name_, 0, "method",
        at() + " has the storage method " + std::to_string(text.method) +
            "; only 0 (plain) and 1 (LZSS) exist");
    return;
  }
  const std::int64_t data_offset = offset + static_cast<std::int64_t>(sizeof(messtext));
  if (data_offset + length > size) {
    Add(Severity::kError, txt_name_, 0, "length", at() + " runs past the end of " + txt_name_);
    return;
  }
  // Entered only now that the record is known to lie inside the file, which CheckOverlaps relies
  // on. The span covers the messtext as well as the stored bytes. It is entered before decoding,
  // so a text with broken LZSS code still takes part in the overlap check.
  texts_.push_back({static_cast<std::uint32_t>(offset),
                    static_cast<std::uint32_t>(data_offset + length),
                    static_cast<std::uint32_t>(k), header.number});
  if (text.method != kTextLzss) return;
  const char* data = texts.At(data_offset, length);
  if (data == nullptr) {
    InUse(txt_name_, texts.outcome());
    return;
  }
  switch (DecodeLzss(data, length)) {
    case DecodeOutcome::kComplete:
      break;
    case DecodeOutcome::kTruncated:
      Add(Severity::kError, txt_name_, 0, "", at() + " ends before the end of its LZSS code");
      break;
    case DecodeOutcome::kTooLong:
      Add(Severity::kError, txt_name_, 0, "", at() + " decodes to more than 40000 bytes");
      break;
  }
}

// Two headers may share one text record exactly; a text that starts or ends
// inside another header's text record would give one message the other's
// bytes. Sorted by start, each record is compared with the one reaching
// furthest before it.
void ConferenceChecker::CheckOverlaps() {
  const auto by_place = [](const TextSpan& a, const TextSpan& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  };
  // Texts that already lie in header order need no sorting. Equal starts are ordered by end, which
  // puts exact sharers next to each other.
  if (!std::is_sorted(texts_.begin(), texts_.end(), by_place)) {
    std::sort(texts_.begin(), texts_.end(), by_place);
  }
  const TextSpan* reach = nullptr;
  for (const TextSpan& text : texts_) {
    // Spans include their start but not their end, so a text beginning at 100 does not overlap one
    // that ends at 100. An identical start and end is the permitted sharing.
    if (reach != nullptr && text.start < reach->end &&
        (text.start != reach->start || text.end != reach->end)) {
      const auto where = [](const TextSpan& span) {
        return "at offset " + std::to_string(span.start) + " (" +
               std::to_string(span.end - span.start) + " bytes)";
      };
      Add(Severity::kError, ptr_name_, text.record, "offset",
          "message " + std::to_string(text.number) + ": the text " + where(text) +
              " overlaps the text of message " + std::to_string(reach->number) + " " +
              where(*reach) + " in " + txt_name_);
    }
    // With [0,100), [10,20) and [50,60) the third is compared with the first; compared only with
    // its neighbour [10,20), it would seem to be clear. The pointer stays valid because texts_ is
    // not changed after the sort.
    if (reach == nullptr || text.end > reach->end) reach = &text;
  }
}

void ConferenceChecker::CheckOrigins() {
  if (replies_.empty()) return;
  std::vector<std::int32_t> sorted;
  const std::vector<std::int32_t>* numbers = &numbers_;
  // binary_search needs ascending numbers. A copy is sorted only when the headers were out of
  // order, and numbers_ keeps the header order.
  if (!numbers_ascending_) {
    sorted = numbers_;
    std::sort(sorted.begin(), sorted.end());
    numbers = &sorted;
  }
  // A reply to an earlier message that a pack removed is normal: one note
  // counts them. A link to a later or a negative number is damage.
  std::int64_t packed_away = 0;
  const Reply* first_packed_away = nullptr;
  for (const Reply& reply : replies_) {
    if (std::binary_search(numbers->begin(), numbers->end(), reply.origin)) continue;
    // If neither 5 nor 20 is present, message 12 answering 5 is counted for the note, while
    // message 12 answering 20 gets its own warning.
    if (reply.origin > 0 && reply.origin < reply.number) {
      if (packed_away++ == 0) first_packed_away = &reply;
      continue;
    }
    Add(Severity::kWarning, ptr_name_, reply.record, "origin",
        "message " + std::to_string(reply.number) + " answers message " +
            std::to_string(reply.origin) + ", which is not in the conference");
  }
  if (packed_away == 0) return;
  const std::string first = "message " + std::to_string(first_packed_away->number) +
                            " answers message " + std::to_string(first_packed_away->origin);
  Add(Severity::kNote, ptr_name_, 0, "origin",
      packed_away == 1
          ? "1 reply answers an earlier message that is no longer in the conference (" + first + ")"
          : std::to_string(packed_away) +
                " replies answer earlier messages that are no longer in the conference (the "
                "first: " + first + ")");
}

// `highest` is at least the largest message number, and never below 0 (a
// conference without messages has the largest number 0).
void ConferenceChecker::CheckHighest() {
  // A higher `highest` is accepted, as the newest messages may be gone. With no message, a value
  // of -1 is still below 0 and is reported, to be raised to 0.
  if (facts_.largest_number <= input_.record.highest) return;
  facts_.highest_low = true;
  const std::string largest = std::to_string(facts_.largest_number);
  report_.Add({Severity::kError, "MWORK/MCONF.DAT", input_.conference, "highest",
               "conference " + std::to_string(input_.conference) + ": highest message number " +
                   std::to_string(input_.record.highest) + " is below " +
                   (numbers_.empty() ? largest + " (" + ptr_name_ + " holds no message)"
                                     : "the largest number " + largest + " in " + ptr_name_),
               "raise it to " + largest, HighestRepair(input_.conference)});
}

}  // namespace

// The finding and the repair must use the same text to be matched, so both should take it from
// here: conference 3 gives "index of conference 3".
std::string IndexRepair(std::int64_t conference) {
  return "index of conference " + std::to_string(conference);
}

std::string HighestRepair(std::int64_t conference) {
  return "highest of conference " + std::to_string(conference);
}

ConferenceFacts CheckConference(const ConferenceInput& input, Report& report) {
  return ConferenceChecker(input, report).Run();
}
