/*
 * Gives the other programs read access to a conference's headers and texts while nodes may be
 * using the same files. OpenBesideNodes and ReadBytes carry all file access; HeaderReader and
 * TextReader each put a buffer on top, so that neighbouring records come from memory. A header
 * found by HeaderReader is what TextReader::Read needs, since it holds the offset of the text.
 * Both readers must be opened before use, and what TextReader returns points into its own buffers.
 */
#include "message_base_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/dos.h"
#include "messages/message_base.h"

namespace {

constexpr std::size_t kHeaderBlock = 384;           // headers per read (about 128 KB)
constexpr std::size_t kTextWindowBytes = 1 << 20;    // bytes of Mnnnn.TXT per read
// The length word and the method word that stand before the bytes of a text.
constexpr std::size_t kTextHeadBytes = sizeof(messtext);

}  // namespace

std::string WorkLabel(std::string_view name) { return "MWORK/" + std::string(name); }

// Only a file that is not there counts as kMissing; any other error is kFailed, so that a file in
// use is not taken for an empty conference.
Opened OpenBesideNodes(dos::SharedReader& file, const std::string& path) {
  switch (file.Open(path, dos::kDenyNone, dos::kWaitForNodes).error) {
    case dos::Error::kNone:
      return Opened::kOk;
    case dos::Error::kNotFound:
      return Opened::kMissing;
    default:
      return Opened::kFailed;
  }
}

bool ReadBytes(dos::SharedReader& file, std::int64_t offset, std::size_t length, char* out) {
  return file.ReadAt(offset, out, length) == dos::ReadStatus::kOk;
}

std::optional<std::vector<messconf>> ReadConferences(const installation::Installation& installation,
                                                     std::string& error) {
  dos::SharedReader file;
  switch (OpenBesideNodes(file, installation.WorkFile("MCONF.DAT"))) {
    case Opened::kOk:
      break;
    case Opened::kMissing:
      error = "there is no MWORK/MCONF.DAT: this installation has no message base";
      return std::nullopt;
    case Opened::kFailed:
      error = "MWORK/MCONF.DAT cannot be opened (" + std::string(std::strerror(errno)) + ")";
      return std::nullopt;
  }
  // The division drops a partial record at the end, so the read below asks for whole records only.
  std::vector<messconf> conferences(static_cast<std::size_t>(file.size_bytes() / kMessConfSize));
  if (!ReadBytes(file, 0, conferences.size() * kMessConfSize,
                   reinterpret_cast<char*>(conferences.data()))) {
    error = "MWORK/MCONF.DAT cannot be read (in use or damaged)";
    return std::nullopt;
  }
  return conferences;
}

Opened HeaderReader::Open(const installation::Installation& installation, std::int64_t conference) {
  const Opened opened =
      OpenBesideNodes(file_, installation.WorkFile(msgbase::ConferenceFileName(conference, "PTR")));
  // A conference that did not open has a count of 0, which makes Next, At and Find return nothing
  // without touching the file.
  count_ = opened == Opened::kOk ? file_.size_bytes() / kMessPtrSize : 0;
  return opened;
}

// Needs 1 <= k <= count_, which At checks. The block starts at k and is cut at the end of the
// file: with count_ 1000 and k 900 it holds min(384, 101) = 101 headers.
bool HeaderReader::Fill(std::int64_t k) {
  const auto size = static_cast<std::size_t>(std::min<std::int64_t>(kHeaderBlock, count_ - k + 1));
  if (!block_) block_ = std::make_unique_for_overwrite<messptr[]>(kHeaderBlock);
  block_size_ = size;
  first_ = k;
  if (!ReadBytes(file_, (k - 1) * static_cast<std::int64_t>(kMessPtrSize), size * kMessPtrSize,
                    reinterpret_cast<char*>(block_.get()))) {
    // After a failed read the buffer may hold anything, so an empty block keeps At from serving
    // it.
    block_size_ = 0;
    failed_ = true;
    return false;
  }
  return true;
}

bool HeaderReader::At(std::int64_t k, messptr& header) {
  if (k < 1 || k > count_) return false;
  // block_size_ starts at 0, so the first call lands here and fills the block.
  if (k < first_ || k >= first_ + static_cast<std::int64_t>(block_size_)) {
    if (!Fill(k)) return false;
  }
  header = block_[static_cast<std::size_t>(k - first_)];
  return true;
}

// next_ moves only on success and is separate from the block, so calls of At or Find in between
// cost a new read but do not change which header comes next.
bool HeaderReader::Next(messptr& header) {
  if (!At(next_, header)) return false;
  ++next_;
  return true;
}

// The probes bypass the block and leave it as it was. A read failure ends the search with nothing,
// as a missing number does; failed() tells the two apart.
std::optional<std::int64_t> HeaderReader::Find(std::int32_t number) {
  // Single records while bisecting: a probe far away costs one header.
  const auto number_at = [&](std::int64_t k) -> std::optional<std::int32_t> {
    messptr header{};
    if (!ReadBytes(file_, (k - 1) * static_cast<std::int64_t>(kMessPtrSize), kMessPtrSize,
                      reinterpret_cast<char*>(&header))) {
      failed_ = true;
      return std::nullopt;
    }
    return std::int32_t{header.number};  // a copy: the record is packed
  };
  std::int64_t lo = 1, hi = count_;
  while (lo <= hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    const std::optional<std::int32_t> found = number_at(mid);
    if (!found) return std::nullopt;
    if (*found == number) return mid;
    if (*found < number) lo = mid + 1; else hi = mid - 1;
  }
  messptr header{};
  // A number that does not exist also gets here, so a miss costs a read of the whole file. The
  // scan goes through At and so reads in blocks; it stops early when a block cannot be read.
  for (std::int64_t k = 1; k <= count_ && At(k, header); ++k) {
    if (header.number == number) return k;
  }
  return std::nullopt;
}

// kTruncated and kTooLong are the two problems that still come with some text, and their wording
// says so.
std::string TextProblem(TextStatus status, std::int64_t offset, std::string_view txt_name) {
  const std::string at = "the text record at offset " + std::to_string(offset);
  const std::string file(txt_name);
  switch (status) {
    case TextStatus::kOk:
      return "";
    case TextStatus::kNoTextFile:
      return "there is no " + file + " for its text";
    case TextStatus::kOutside:
      return at + " lies outside " + file;
    case TextStatus::kUnreadable:
      return at + " cannot be read whole from " + file;
    case TextStatus::kUnknownMethod:
      return at + " is stored by an unknown method";
    case TextStatus::kTruncated:
      return at + " ends before its end mark; what it holds is shown";
    case TextStatus::kTooLong:
      return at + " decodes to more than 40000 bytes; the first 40000 are shown";
  }
  return "";
}

bool TextReader::Open(const installation::Installation& installation, std::int64_t conference) {
  switch (OpenBesideNodes(file_, installation.WorkFile(msgbase::ConferenceFileName(conference, "TXT")))) {
    case Opened::kOk:
      present_ = true;
      return true;
    case Opened::kMissing:
      // A missing file is not an error here: Read then answers kNoTextFile for each header.
      present_ = false;
      return true;
    case Opened::kFailed:
      break;
  }
  return false;
}

// Returns a pointer into the window, good only until a later call moves the window. Null means
// that the range is not in the file or could not be read.
const char* TextReader::At(std::int64_t offset, std::size_t length) {
  if (offset >= window_offset_ &&
      offset + static_cast<std::int64_t>(length) <=
          window_offset_ + static_cast<std::int64_t>(window_length_)) {
    return window_.data() + (offset - window_offset_);
  }
  const std::int64_t left = file_.size_bytes() - offset;
  if (offset < 0 || left < static_cast<std::int64_t>(length)) return nullptr;
  // Reads ahead up to the window size, or more for a longer request, but not past the end: with
  // 5000 bytes left, a request for 4 reads 5000.
  const auto wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(left, std::max(length, kTextWindowBytes)));
  window_.resize(std::max(window_.size(), wanted));
  // Cleared before the read, because a failed read may have overwritten part of the old bytes that
  // the window still claims to hold.
  window_length_ = 0;
  if (!ReadBytes(file_, offset, wanted, window_.data())) return nullptr;
  window_offset_ = offset;
  window_length_ = wanted;
  return window_.data();
}

MessageText TextReader::Read(const messptr& header) {
  if (!present_) return {TextStatus::kNoTextFile, {}};
  const std::int64_t offset = header.offset;
  // Checked before At, so that a bad offset is reported as kOutside and not as kUnreadable.
  if (offset < 0 || offset + static_cast<std::int64_t>(kTextHeadBytes) > file_.size_bytes()) {
    return {TextStatus::kOutside, {}};
  }
  const char* head = At(offset, kTextHeadBytes);
  if (head == nullptr) return {TextStatus::kUnreadable, {}};
  std::uint16_t length = 0;
  std::int16_t method = 0;
  std::memcpy(&length, head, 2);  // the length word counts up to 65535: unsigned
  std::memcpy(&method, head + 2, 2);
  // This call may move the window and make head invalid; length and method were copied out before
  // it for that reason.
  const char* data = At(offset + static_cast<std::int64_t>(kTextHeadBytes), length);
  if (data == nullptr) return {TextStatus::kUnreadable, {}};
  // Plain text is handed out as a view of the window, without a copy, so the next Read may
  // overwrite it.
  if (method == kTextPlain) return {TextStatus::kOk, {data, length}};
  if (method != kTextLzss) return {TextStatus::kUnknownMethod, {}};
  const lzss::Decoded decoded =
      lzss::Decode({data, length}, msgbase::kMaxDecodedBytes, decode_work_);
  const std::string_view bytes(decoded.bytes.data(), decoded.bytes.size());
  switch (decoded.status) {
    case lzss::Status::kOk:
      return {TextStatus::kOk, bytes};
    case lzss::Status::kOutputFull:
      return {TextStatus::kTooLong, bytes};
    case lzss::Status::kTruncated:
      break;
  }
  // The bytes decoded before the stream broke off are still returned with the status.
  return {TextStatus::kTruncated, bytes};
}

// "ab", NUL, NUL, "cd" becomes "ab\n\ncd\n": the empty line is kept and the unended last line gets
// its newline. Empty input adds nothing.
void AppendLines(std::string_view nul_lines, std::string& out) {
  std::size_t start = 0;
  while (start < nul_lines.size()) {
    const std::size_t nul = nul_lines.find('\0', start);
    const std::size_t end = nul == std::string_view::npos ? nul_lines.size() : nul;
    out.append(nul_lines.data() + start, end - start);
    out += '\n';
    start = end + 1;
  }
}
