// Reading the message base beside on-line nodes: every file is opened
// deny-none and read under read locks of exactly the bytes read
// (dos::SharedReader: a file or range a node holds is waited for, with the
// waiting notice, up to 60 attempts). Headers and texts are read
// in large blocks, so that a whole conference costs few reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/shared_reader.h"
#include "installation/installation.h"
#include "lzss/lzss.h"
#include "records/records.h"

// A file of MWORK as messages name it: "MWORK/M0003.PTR".
std::string WorkLabel(std::string_view name);

// How opening a data file beside the nodes went.
enum class Opened { kOk, kMissing, kFailed };

// Opens `path` deny-none, waiting for a node as every program does.
Opened OpenBesideNodes(dos::SharedReader& file, const std::string& path);

// Exactly `length` bytes at `offset`; false when they cannot be read (a lock
// refused to the end, a read error, the file ends first).
bool ReadBytes(dos::SharedReader& file, std::int64_t offset, std::size_t length, char* out);

// MCONF.DAT's whole records; nothing (with `error` set) when it cannot be
// opened or read.
std::optional<std::vector<messconf>> ReadConferences(const installation::Installation& installation,
                                                     std::string& error);

// A conference's headers, one after another or by message number.
class HeaderReader {
 public:
  // Opens Mnnnn.PTR; kMissing is a conference without messages.
  Opened Open(const installation::Installation& installation, std::int64_t conference);
  // Whole headers in the file.
  std::int64_t count() const { return count_; }
  // The next header; false at the end or when a read failed (failed()).
  bool Next(messptr& header);
  // Header k (from 1); false when it cannot be read.
  bool At(std::int64_t k, messptr& header);
  // The position (from 1) of the message numbered `number`: a bisection of
  // the ascending numbers, then a scan for a file out of order; nothing
  // when no header has it.
  std::optional<std::int64_t> Find(std::int32_t number);
  bool failed() const { return failed_; }

 private:
  bool Fill(std::int64_t k);

  dos::SharedReader file_;
  std::int64_t count_ = 0;
  std::int64_t next_ = 1;                // record Next gives
  // Records first_ .. first_ + block_size_ - 1, read over what the last
  // block held (never zeroed first: a read fills what is used).
  std::unique_ptr<messptr[]> block_;
  std::size_t block_size_ = 0;
  std::int64_t first_ = 1;
  bool failed_ = false;
};

// What became of a message's text.
enum class TextStatus {
  kOk,
  kNoTextFile,     // the conference has no Mnnnn.TXT
  kOutside,        // the header's offset points outside Mnnnn.TXT
  kUnreadable,     // a read failed or the record runs past the end of the file
  kUnknownMethod,  // neither stored (0) nor LZSS (1)
  kTruncated,      // the LZSS stream ends before its end mark: what it held
  kTooLong,        // decodes to more than the BBS's 40000 bytes: the first 40000
};

// What the sysop is told of a text that is not kOk ("the text record at
// offset 123 lies outside M0003.TXT").
std::string TextProblem(TextStatus status, std::int64_t offset, std::string_view txt_name);

struct MessageText {
  TextStatus status = TextStatus::kOk;
  std::string_view bytes;  // the decoded text, NUL-ended lines; valid until the next Read
};

// A conference's texts, read through a window over Mnnnn.TXT and decoded.
class TextReader {
 public:
  // Opens Mnnnn.TXT; false only when it exists and cannot be opened (a
  // missing file makes every text kNoTextFile).
  bool Open(const installation::Installation& installation, std::int64_t conference);
  MessageText Read(const messptr& header);

 private:
  const char* At(std::int64_t offset, std::size_t length);

  dos::SharedReader file_;
  bool present_ = false;
  std::vector<char> window_;
  std::int64_t window_offset_ = 0;
  std::size_t window_length_ = 0;
  lzss::DecodeWork decode_work_;
};

// The text's lines, each ended by "\n" instead of its NUL; a last line
// without its NUL is ended too. Bytes stay as they are (CP437).
void AppendLines(std::string_view nul_lines, std::string& out);
