/*
 * Keeps a table of ways to damage a sample installation, each paired with the exact line a check
 * of it should then report. An entry's function changes files through the Installation it is given
 * and returns the expected finding, built from values it reads there, so damage and expectation
 * stay together. The helpers above the table choose suitable records of conference 1 and patch its
 * texts; they rely on undamaged offsets and so must run before the damage. MatchesFinding compares
 * a reported line with such an expectation, and DamageCases hands out the table.
 */
#include "damage_cases.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lzss/lzss.h"
#include "messages/namekey.h"
#include "records/records.h"
#include "records/text.h"

// An expectation that ends in kAndMore fixes only the beginning of the line: the marker is cut off
// and the rest must be a prefix of the finding. Without the marker the whole line has to be equal.
bool MatchesFinding(const std::string& line, const std::string& expected) {
  if (!expected.ends_with(kAndMore)) return line == expected;
  return line.starts_with(expected.substr(0, expected.size() - std::string_view(kAndMore).size()));
}

namespace {

namespace fs = std::filesystem;

// Gives eight upper-case digits with leading zeros, as the findings print keys: 255 becomes
// 0x000000FF.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Reads the whole file as records. The division drops a partial record at the end, and the copy is
// skipped for a file without a full record.
template <class Record>
std::vector<Record> All(const Installation& bbs, const std::string& path) {
  const std::string bytes = bbs.Read(path);
  std::vector<Record> records(bytes.size() / sizeof(Record));
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
  return records;
}

// A header of conference 1 that no reply refers to, from the fourth on.
std::int64_t Unreferenced(const Installation& bbs) {
  // Tries each header against the origin of all the others, so that giving it a new number cannot
  // leave a reply pointing nowhere and add a second finding.
  const auto headers = All<messptr>(bbs, bbs.Work("M0001.PTR"));
  // Starting at index 3 makes the result at least 4, so a header always stands before it.
  for (std::size_t k = 3; k < headers.size(); ++k) {
    bool referred = false;
    for (const messptr& h : headers) referred = referred || h.origin == headers[k].number;
    // Positions handed to Get and Put count from 1, which leaves 0 free to mean that nothing was
    // found.
    if (!referred) return static_cast<std::int64_t>(k + 1);
  }
  return 0;
}

// The first header of conference 1 from the fourth on whose text is stored
// plain and followed at once by another header's text.
std::int64_t PlainBeforeAnother(const Installation& bbs) {
  const auto headers = All<messptr>(bbs, bbs.Work("M0001.PTR"));
  const std::string texts = bbs.Read(bbs.Work("M0001.TXT"));
  // Ends one header early because the loop looks at k + 1.
  for (std::size_t k = 3; k + 1 < headers.size(); ++k) {
    messtext text;
    std::memcpy(&text, texts.data() + headers[k].offset, sizeof text);
    // A text takes four bytes of length and method plus its data. One at offset 100 with length 50
    // is followed at once only if the next header's offset is 154.
    if (text.method == kTextPlain &&
        headers[k + 1].offset == headers[k].offset + 4 + text.length) {
      return static_cast<std::int64_t>(k + 1);
    }
  }
  return 0;
}

// The first header of conference 1 whose text is LZSS coded.
std::int64_t FirstLzss(const Installation& bbs) {
  // Reads the method from the head in the text file, since it is stored there and not in the
  // message header.
  const auto headers = All<messptr>(bbs, bbs.Work("M0001.PTR"));
  const std::string texts = bbs.Read(bbs.Work("M0001.TXT"));
  for (std::size_t k = 0; k < headers.size(); ++k) {
    messtext text;
    std::memcpy(&text, texts.data() + headers[k].offset, sizeof text);
    if (text.method == kTextLzss) return static_cast<std::int64_t>(k + 1);
  }
  return 0;
}

// Overwrites one 16-bit word in the text of header k: word_offset 0 is the length and 2 the
// method. The file keeps its size and the header stays as it was, so callers can still read the
// offset afterwards.
void SetTextWord(const Installation& bbs, std::int64_t k, std::size_t word_offset, std::int16_t value) {
  const messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), k);
  std::string texts = bbs.Read(bbs.Work("M0001.TXT"));
  std::memcpy(texts.data() + header.offset + word_offset, &value, sizeof value);
  bbs.Write(bbs.Work("M0001.TXT"), texts);
}

std::string LzssCoded(const std::string& plain) {
  lzss::EncodeWork work;
  const std::span<const char> coded = lzss::Encode(plain, work);
  // Copies the coded bytes into the returned string before the work area goes out of scope.
  return {coded.begin(), coded.end()};
}

// The common ending of the findings about M0001.IDX, all of which are repaired from the header
// file.
const std::string kRebuild1 = "; --fix would rebuild M0001.IDX from M0001.PTR";

// The literal numbers below hold for one sample: 3 conferences, 2 file areas, 5 users and 36
// messages in conference 1. A sample of another size needs new expectations. Where a function
// changes a value that the finding quotes, it saves the old one first.
const std::vector<DamageCase> kDamageCases = {
    {"MCONF.DAT partial record",
     [](const Installation& bbs) {
       // 17 bytes are less than a record, so the three full records stay readable and the finding
       // names position 4, where the next would start.
       bbs.Write(bbs.Work("MCONF.DAT"), bbs.Read(bbs.Work("MCONF.DAT")) + std::string(17, 'x'));
       return "error MWORK/MCONF.DAT:4 ends in a partial record of 17 bytes; --fix would move "
              "them to MCONF.DA#";
     }},
    {"header file partial record",
     [](const Installation& bbs) {
       bbs.Write(bbs.Work("M0001.PTR"), bbs.Read(bbs.Work("M0001.PTR")) + std::string(100, 'y'));
       return "error MWORK/M0001.PTR:37 ends in a partial record of 100 bytes; --fix would move "
              "them to M0001.PT#";
     }},
    {"index one record short",
     [](const Installation& bbs) {
       const std::string index = bbs.Read(bbs.Work("M0001.IDX"));
       // An index entry has 16 bytes, so this cuts off exactly one and leaves no partial record.
       bbs.Write(bbs.Work("M0001.IDX"), index.substr(0, index.size() - 16));
       return "error MWORK/M0001.IDX has 35 records, M0001.PTR has 36" + kRebuild1;
     }},
    {"index number differs",
     [](const Installation& bbs) {
       messidx entry = bbs.Get<messidx>(bbs.Work("M0001.IDX"), 5);
       const std::int32_t header_number = entry.number;
       // Only the index changes. The header keeps its number, which is why the index can be
       // rebuilt from it.
       entry.number += 1000;
       bbs.Put(bbs.Work("M0001.IDX"), 5, entry);
       return "error MWORK/M0001.IDX:5 number " + std::to_string(entry.number) + " differs from " +
              std::to_string(header_number) + " in header 5 of M0001.PTR" + kRebuild1;
     }},
    {"index origin differs",
     [](const Installation& bbs) {
       messidx entry = bbs.Get<messidx>(bbs.Work("M0001.IDX"), 6);
       const std::int32_t header_origin = entry.origin;
       entry.origin = 77777;
       bbs.Put(bbs.Work("M0001.IDX"), 6, entry);
       return "error MWORK/M0001.IDX:6 origin 77777 differs from " + std::to_string(header_origin) +
              " in header 6 of M0001.PTR" + kRebuild1;
     }},
    {"sender key wrong",
     [](const Installation& bbs) {
       messidx entry = bbs.Get<messidx>(bbs.Work("M0001.IDX"), 7);
       const messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 7);
       // Flipping one bit is sure to make the key wrong, whatever the sender's name is. The right
       // key is worked out again from the name in the header.
       entry.fromcrc ^= 1;
       bbs.Put(bbs.Work("M0001.IDX"), 7, entry);
       return "error MWORK/M0001.IDX:7 fromcrc " + Hex(entry.fromcrc) + " is not the name key " +
              Hex(msgbase::NameKey(TextOf(header.from))) + " of the sender \"" +
              std::string(TextOf(header.from)) + "\"" + kRebuild1;
     }},
    {"message numbers not ascending",
     [](const Installation& bbs) {
       const std::int64_t k = Unreferenced(bbs);
       const std::int32_t before = bbs.Get<messptr>(bbs.Work("M0001.PTR"), k - 1).number;
       messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), k);
       messidx entry = bbs.Get<messidx>(bbs.Work("M0001.IDX"), k);
       // Header and index get the same number, so they still agree and only the order is broken.
       // Equal numbers already break it, as each must be above the one before.
       header.number = entry.number = before;
       bbs.Put(bbs.Work("M0001.PTR"), k, header);
       bbs.Put(bbs.Work("M0001.IDX"), k, entry);
       return "error MWORK/M0001.PTR:" + std::to_string(k) + " message number " +
              std::to_string(before) + " is not above " + std::to_string(before) +
              " of the header before it";
     }},
    {"highest below the largest number",
     [](const Installation& bbs) {
       messconf conference = bbs.Get<messconf>(bbs.Work("MCONF.DAT"), 1);
       const auto headers = All<messptr>(bbs, bbs.Work("M0001.PTR"));
       const std::int32_t largest = headers.back().number;
       // One below the largest is the smallest possible error here. Numbers ascend in the
       // undamaged file, so the last header has the largest.
       conference.highest = largest - 1;
       bbs.Put(bbs.Work("MCONF.DAT"), 1, conference);
       return "error MWORK/MCONF.DAT:1 conference 1: highest message number " +
              std::to_string(largest - 1) + " is below the largest number " +
              std::to_string(largest) + " in M0001.PTR; --fix would raise it to " +
              std::to_string(largest);
     }},
    {"date not MM/DD/YY",
     [](const Installation& bbs) {
       messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 4);
       // The length and the slashes are right; it is the month 13 that makes the date invalid.
       SetText(header.date, "13/01/24");
       bbs.Put(bbs.Work("M0001.PTR"), 4, header);
       return "error MWORK/M0001.PTR:4 message " + std::to_string(header.number) +
              ": date \"13/01/24\" is not of the form MM/DD/YY";
     }},
    {"text offset outside the text file",
     [](const Installation& bbs) {
       messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 4);
       const auto size = static_cast<std::int32_t>(bbs.Read(bbs.Work("M0001.TXT")).size());
       // An offset equal to the file size is the first one outside, as the last byte lies at size
       // - 1.
       header.offset = size;
       bbs.Put(bbs.Work("M0001.PTR"), 4, header);
       return "error MWORK/M0001.PTR:4 message " + std::to_string(header.number) +
              ": the text offset " + std::to_string(size) + " lies outside M0001.TXT (" +
              std::to_string(size) + " bytes)";
     }},
    {"text longer than 39998 bytes",
     [](const Installation& bbs) {
       // The length is an unsigned 16-bit value but is passed as a signed one: 40000 - 65536 =
       // -25536 has the same bits as 40000.
       SetTextWord(bbs, 4, 0, 40000 - 65536);
       const messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 4);
       return "error MWORK/M0001.TXT message " + std::to_string(header.number) +
              ": the text at offset " + std::to_string(header.offset) +
              " is 40000 bytes long; at most 39998 are allowed";
     }},
    {"unknown storage method",
     [](const Installation& bbs) {
       SetTextWord(bbs, 4, 2, 7);
       const messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 4);
       return "error MWORK/M0001.TXT message " + std::to_string(header.number) +
              ": the text at offset " + std::to_string(header.offset) +
              " has the storage method 7; only 0 (plain) and 1 (LZSS) exist";
     }},
    {"LZSS text without its end",
     [](const Installation& bbs) {
       const std::int64_t k = FirstLzss(bbs);
       const messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), k);
       std::string texts = bbs.Read(bbs.Work("M0001.TXT"));
       messtext text;
       std::memcpy(&text, texts.data() + header.offset, sizeof text);
       // Fills the coded bytes and leaves the four-byte head alone, so length and method stay
       // valid and only the decoding fails.
       std::memset(texts.data() + header.offset + 4, 0xFF, static_cast<std::size_t>(text.length));
       bbs.Write(bbs.Work("M0001.TXT"), texts);
       return "error MWORK/M0001.TXT message " + std::to_string(header.number) +
              ": the text at offset " + std::to_string(header.offset) +
              " ends before the end of its LZSS code";
     }},
    {"LZSS text decoding past 40000 bytes",
     [](const Installation& bbs) {
       // A run of one letter codes to very few bytes, so the stored length stays within its limit
       // and only the decoded size of 41000 is over.
       const std::string coded = LzssCoded(std::string(41000, 'a'));
       std::string texts = bbs.Read(bbs.Work("M0001.TXT"));
       // The new text goes behind all others and its offset is the old file size, so no existing
       // text is overwritten or overlapped.
       const auto offset = static_cast<std::int32_t>(texts.size());
       const messtext text{static_cast<std::uint16_t>(coded.size()), kTextLzss};
       texts.append(reinterpret_cast<const char*>(&text), sizeof text);
       bbs.Write(bbs.Work("M0001.TXT"), texts + coded);
       messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 4);
       header.offset = offset;
       bbs.Put(bbs.Work("M0001.PTR"), 4, header);
       return "error MWORK/M0001.TXT message " + std::to_string(header.number) +
              ": the text at offset " + std::to_string(offset) + " decodes to more than 40000 bytes";
     }},
    {"text running into the next text",
     [](const Installation& bbs) {
       const std::int64_t k = PlainBeforeAnother(bbs);
       // This text is no finding, so a sample without a suitable message fails the comparison and
       // says why. It is a std::string because both returns of the lambda must have the same type.
       if (k == 0) return std::string("no plain text before another in the sample");
       const messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), k);
       const messptr next = bbs.Get<messptr>(bbs.Work("M0001.PTR"), k + 1);
       const std::string texts = bbs.Read(bbs.Work("M0001.TXT"));
       std::int16_t length = 0;
       std::memcpy(&length, texts.data() + header.offset, sizeof length);
       // The next text starts right behind this one, so ten more bytes reach into it. With a
       // length of 50 the finding would give 4 + 50 + 10 = 64 bytes.
       SetTextWord(bbs, k, 0, static_cast<std::int16_t>(length + 10));
       std::int16_t next_length = 0;
       // texts was read before the change, but SetTextWord altered only the length of message k,
       // so the neighbour's length in it is still right.
       std::memcpy(&next_length, texts.data() + next.offset, sizeof next_length);
       return "error MWORK/M0001.PTR:" + std::to_string(k + 1) + " message " +
              std::to_string(next.number) + ": the text at offset " + std::to_string(next.offset) +
              " (" + std::to_string(4 + next_length) + " bytes) overlaps the text of message " +
              std::to_string(header.number) + " at offset " + std::to_string(header.offset) +
              " (" + std::to_string(4 + length + 10) + " bytes) in M0001.TXT";
     }},
    {"reply to a message that is not there",
     [](const Installation& bbs) {
       messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 8);
       messidx entry = bbs.Get<messidx>(bbs.Work("M0001.IDX"), 8);
       // Set in header and index alike; otherwise the differing origin would be reported as well.
       header.origin = entry.origin = 99999;
       bbs.Put(bbs.Work("M0001.PTR"), 8, header);
       bbs.Put(bbs.Work("M0001.IDX"), 8, entry);
       return "warning MWORK/M0001.PTR:8 message " + std::to_string(header.number) +
              " answers message 99999, which is not in the conference";
     }},
    {"attached file missing",
     [](const Installation& bbs) {
       // Takes the first header that names an attachment, removes that file and returns at once,
       // so just one file goes missing.
       for (const char* conference : {"M0001.PTR", "M0003.PTR"}) {
         const auto headers = All<messptr>(bbs, bbs.Work(conference));
         for (std::size_t k = 0; k < headers.size(); ++k) {
           const std::string attached(TextOf(headers[k].attached));
           if (attached.empty()) continue;
           fs::remove(bbs.Work(attached));
           return "error MWORK/" + std::string(conference) + ":" + std::to_string(k + 1) +
                  " message " + std::to_string(headers[k].number) + ": the attached file \"" +
                  attached + "\" is not in MWORK";
         }
       }
       return std::string("no attachment in the sample");
     }},
    {"file that no message attaches",
     [](const Installation& bbs) {
       bbs.Write(bbs.Work("STRAY.ZIP"), "zip");
       return "warning MWORK/STRAY.ZIP looks like an attachment, but no message names it";
     }},
    {"USERS.DAT partial record",
     [](const Installation& bbs) {
       // Five full records come first, so the partial one is at position 6.
       bbs.Write(bbs.Work("USERS.DAT"), bbs.Read(bbs.Work("USERS.DAT")) + std::string(10, 'z'));
       return "error MWORK/USERS.DAT:6 ends in a partial record of 10 bytes; --fix would move "
              "them to USERS.DA#";
     }},
    {"USERS.IDX out of order",
     [](const Installation& bbs) {
       const userindex first = bbs.Get<userindex>(bbs.Work("USERS.IDX"), 1);
       const userindex second = bbs.Get<userindex>(bbs.Work("USERS.IDX"), 2);
       // Swapping two neighbours keeps the set of keys complete and breaks only their order. Entry
       // 2 then holds the lower key, so it is the one reported.
       bbs.Put(bbs.Work("USERS.IDX"), 1, second);
       bbs.Put(bbs.Work("USERS.IDX"), 2, first);
       return "error MWORK/USERS.IDX:2 key " + Hex(first.namecrc) + " is out of order (below " +
              Hex(second.namecrc) +
              " of the entry before it); --fix would rebuild USERS.IDX from USERS.DAT";
     }},
    {"USERS.IDX one entry short",
     [](const Installation& bbs) {
       const std::string index = bbs.Read(bbs.Work("USERS.IDX"));
       // An entry has six bytes, so the index shrinks from 30 to 24 bytes and still holds whole
       // entries.
       bbs.Write(bbs.Work("USERS.IDX"), index.substr(0, index.size() - 6));
       return "error MWORK/USERS.IDX has 4 entries for 5 users; --fix would rebuild USERS.IDX "
              "from USERS.DAT";
     }},
    {"ALIAS.IDX key wrong",
     [](const Installation& bbs) {
       userindex entry = bbs.Get<userindex>(bbs.Work("ALIAS.IDX"), 5);
       const std::uint32_t key = entry.namecrc;
       // The highest possible key in the last entry keeps the index in ascending order, so the
       // wrong key is the only thing to report.
       entry.namecrc = 0xFFFFFFFF;
       bbs.Put(bbs.Work("ALIAS.IDX"), 5, entry);
       return "error MWORK/ALIAS.IDX:5 key 0xFFFFFFFF is not the key " + Hex(key) +
              " of the alias of user " + std::to_string(entry.usernum) +
              "; --fix would rebuild ALIAS.IDX from USERS.DAT";
     }},
    {"USERS.SUP's last record cut short",
     [](const Installation& bbs) {
       const std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
       // A record has ten bytes for each of 3 conferences and two for each of 2 areas, 34 in all.
       // User 5's starts at 136 and its entry of conference 3 at 156. A size of 163 leaves 7 bytes
       // of that entry; once they are moved away, 170 - 156 = 14 bytes are missing.
       bbs.Write(bbs.Work("USERS.SUP"), sup.substr(0, sup.size() - 7));
       return "error MWORK/USERS.SUP is 163 bytes, not 5 users x 34 bytes = 170; --fix would move "
              "the 7 bytes of user 5's entry of conference 3, cut short, to USERS.SU# and add 14 "
              "zero bytes";
     }},
    {"USERS.SUP's last record missing its file areas",
     [](const Installation& bbs) {
       const std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
       // The last four bytes are the two area words, so the file ends at 166, just behind the
       // entry of conference 3. No entry is cut, and nothing has to be moved.
       bbs.Write(bbs.Work("USERS.SUP"), sup.substr(0, sup.size() - 4));
       return "error MWORK/USERS.SUP is 166 bytes, not 5 users x 34 bytes = 170; --fix would add "
              "4 zero bytes";
     }},
    {"USERS.SUP cut short by more than a record",
     [](const Installation& bbs) {
       const std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
       // 130 bytes would be 26 for each user. With 2 areas the conferences would have to fill 22
       // bytes, and with 3 conferences 30 are taken already, so changing one count cannot explain
       // the size.
       bbs.Write(bbs.Work("USERS.SUP"), sup.substr(0, sup.size() - 40));
       return "error MWORK/USERS.SUP is 130 bytes, not 5 users x 34 bytes = 170, and no layout "
              "with one of the counts of MCONF.DAT and FAREA.DAT changed explains it; its "
              "last-read pointers are not checked";
     }},
    {"USERS.SUP laid out before a conference was added",
     [](const Installation& bbs) {
       const std::string mconf = bbs.Read(bbs.Work("MCONF.DAT"));
       // Repeats the last conference record and leaves USERS.SUP alone. Four conferences call for
       // 44 bytes a user, while the file still fits 34, the layout for three.
       bbs.Write(bbs.Work("MCONF.DAT"), mconf + mconf.substr(mconf.size() - sizeof(messconf)));
       return "error MWORK/USERS.SUP is laid out for 3 conferences, 2 areas (5 users x 34 "
              "bytes); MCONF.DAT has 4; --fix would lay out each user's record for 4 "
              "conferences, 2 areas; the entries of conference 4 start at zero";
     }},
    {"USERS.SUP laid out before a file area was removed",
     [](const Installation& bbs) {
       const std::string areas = bbs.Read(bbs.Work("FAREA.DAT"));
       // One area less calls for 32 bytes a user, or 160 in all; the file still has 170.
       bbs.Write(bbs.Work("FAREA.DAT"), areas.substr(0, areas.size() - sizeof(farea)));
       return "error MWORK/USERS.SUP is laid out for 3 conferences, 2 areas (5 users x 34 "
              "bytes); FAREA.DAT has 1; --fix would lay out each user's record for 3 "
              "conferences, 1 area; the words of file area 2 go to USERS.SU#";
     }},
    {"USERS.SUP longer by more than a record",
     [](const Installation& bbs) {
       // 211 bytes do not divide evenly among 5 users, and the surplus of 41 is more than one
       // record of 34.
       bbs.Write(bbs.Work("USERS.SUP"), bbs.Read(bbs.Work("USERS.SUP")) + std::string(41, '@'));
       return "error MWORK/USERS.SUP is 211 bytes, not 5 users x 34 bytes = 170, and no layout "
              "with one of the counts of MCONF.DAT and FAREA.DAT changed explains it; its "
              "last-read pointers are not checked";
     }},
    {"USERS.SUP too long",
     [](const Installation& bbs) {
       // Six bytes are less than a record, so they count as a surplus to be moved, unlike the 41
       // above.
       bbs.Write(bbs.Work("USERS.SUP"), bbs.Read(bbs.Work("USERS.SUP")) + std::string(6, '\0'));
       return "error MWORK/USERS.SUP is 176 bytes, not 5 users x 34 bytes = 170; --fix would "
              "move the surplus 6 bytes to USERS.SU#";
     }},
    {"last-read pointer above highest",
     [](const Installation& bbs) {
       const std::int32_t highest = bbs.Get<messconf>(bbs.Work("MCONF.DAT"), 1).highest;
       std::string sup = bbs.Read(bbs.Work("USERS.SUP"));
       const std::int32_t read = highest + 5;
       // Skips the 34 bytes of user 1 and four bytes of user 2's first entry, which puts the
       // pointer at byte 38.
       std::memcpy(sup.data() + 34 + 4, &read, sizeof read);  // user 2, conference 1
       bbs.Write(bbs.Work("USERS.SUP"), sup);
       return "warning MWORK/USERS.SUP:2 user 2 has read up to message " + std::to_string(read) +
              " of conference 1, above its highest message " + std::to_string(highest) +
              "; --fix would lower it to " + std::to_string(highest);
     }},
    {"FAREA.DAT partial record",
     [](const Installation& bbs) {
       bbs.Write(bbs.Work("FAREA.DAT"), bbs.Read(bbs.Work("FAREA.DAT")) + std::string(100, 'w'));
       return "error MWORK/FAREA.DAT:3 ends in a partial record of 100 bytes; --fix would move "
              "them to FAREA.DA#";
     }},
    {"file list missing",
     [](const Installation& bbs) {
       const farea area = bbs.Get<farea>(bbs.Work("FAREA.DAT"), 2);
       const std::string path(TextOf(area.listpath));
       // The area stores a DOS path, so the host file is found by what follows the last backslash.
       // The EXPECT makes sure that a file was really there to remove, while the finding quotes
       // the stored path.
       EXPECT_TRUE(fs::remove(bbs.dir() + "/FILES/" + path.substr(path.rfind('\\') + 1)));
       return "error MWORK/FAREA.DAT:2 area 2 \"" + std::string(TextOf(area.name)) +
              "\": the file list " + path + " does not exist";
     }},
    {"unfinished pack of a batch of conferences",
     [](const Installation& bbs) {
       // The journal has a line for each of two conferences, and a single finding must name them
       // both.
       bbs.Write(bbs.Work("ORVPACK.JNL"),
                 "ORVBBS JOURNAL 2\nconference 2\tbackup 0 renumber 0 highest 0\tR\t"
                 ".M0002.PTR.999999999.0.tmp\tM0002.PTR\tM0002.PBR\n"
                 "conference 3\tbackup 0 renumber 0 highest 0\tR\t"
                 ".M0003.PTR.999999999.0.tmp\tM0003.PTR\tM0003.PBR\n");
       return "error MWORK/ORVPACK.JNL an interrupted pack of conferences 2, 3 is not finished; "
              "run orvpack to finish it";
     }},
    {"unfinished orvpack /R run",
     [](const Installation& bbs) {
       // The finding depends on the marker file being there; the case creates no MCONF.DA$.
       bbs.Write(bbs.Work("ORVPACK.RUN"), "marker\n");
       return "warning MWORK/ORVPACK.RUN an orvpack /R run is not finished (MCONF.DA$ holds "
              "MCONF.DAT from before it); run orvpack /R to finish it";
     }},
    {"last-read pointers of an unfinished orvpack /R run",
     [](const Installation& bbs) {
       bbs.Write(bbs.Work("ORVPACK.LRD"), "conference 1 reset end\n");
       return "warning MWORK/ORVPACK.LRD the last-read pointers of an orvpack /R run are not all "
              "set yet; the next orvpack run sets them";
     }},
    {"working file of an interrupted pack",
     [](const Installation& bbs) {
       bbs.Write(bbs.Work("M0001.$AT"), "half");
       return "warning MWORK/M0001.$AT was left by an interrupted pack; orvpack removes it on its "
              "next run";
     }},
    {"SYSDAT1.DAT partial record",
     [](const Installation& bbs) {
       // SYSDAT1.DAT lies in the main directory and not in the work directory, so its finding has
       // no MWORK/ in front.
       bbs.Write(bbs.dir() + "/SYSDAT1.DAT", bbs.Read(bbs.dir() + "/SYSDAT1.DAT") + "abc");
       return "error SYSDAT1.DAT:2 ends in a partial record of 3 bytes; --fix would move them to "
              "SYSDAT1.DA#";
     }},
    {"main directory elsewhere",
     [](const Installation& bbs) {
       const std::string other = fs::path(bbs.dir()).parent_path().string() + "/OTHER";
       // The other directory is created beside the installation so that the DOS path leads to a
       // real place on the host.
       fs::create_directory(other);
       sysdat2 paths = bbs.Get<sysdat2>(bbs.dir() + "/SYSDAT2.DAT", 1);
       SetText(paths.maindir, "C:\\OTHER\\");
       bbs.Put(bbs.dir() + "/SYSDAT2.DAT", 1, paths);
       // The finding shows resolved host paths, hence canonical, which also follows links in the
       // temporary path. kAndMore leaves the rest of the message open.
       return "error SYSDAT2.DAT:1 The main directory C:\\OTHER\\ (from SYSDAT2.DAT) is " +
              fs::canonical(other).string() + " on this host, not the current directory " +
              fs::canonical(bbs.dir()).string() + ". " + kAndMore;
     }},
    {"temporary file of a killed run",
     [](const Installation& bbs) {
       // The name starts with a dot and ends in .tmp around the name of a real index file; the
       // finding rests on this form, as the content is arbitrary.
       bbs.Write(bbs.Work(".M0002.IDX.999999999.0.tmp"), "half written");
       return std::string(
           "warning MWORK/.M0002.IDX.999999999.0.tmp is a temporary file of a run that was "
           "interrupted; --fix would remove it");
     }},
};

}  // namespace

// The table is built when the program starts, so another file's static initializer must not call
// this. The reference stays valid until the program ends.
const std::vector<DamageCase>& DamageCases() { return kDamageCases; }
