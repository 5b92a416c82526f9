/*
 * Records a message post before it is written and undoes it when it was cut short.
 * WritePostJournal turns a PostJournal into one text unit through UnitOf. RollBackUnfinishedPost
 * loads that unit, has PostOf check and decode it, then lets CutBack shorten the three conference
 * files and RestoreRecord put the old MCONF.DAT record back. The journal is removed last, so a
 * rollback that stops halfway can be run again from the same data.
 */
#include "messages/post_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "dos/journal.h"
#include "dos/shared_stream.h"
#include "messages/message_base.h"

namespace msgbase {

namespace {

// The journal's unit: "post <conference>", and in its note the three old
// lengths, the appended bytes and the two records, the bytes in hex.
constexpr std::string_view kUnitPrefix = "post ";

std::string Hex(const void* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high half of the byte comes first, as Unhex expects: 0x2F becomes "2f".
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

std::optional<std::string> Unhex(std::string_view hex) {
  if (hex == "-") return std::string();
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
    // Both characters must be hex digits. For "4g" the conversion succeeds but stops after one
    // character, so the end pointer is checked as well.
    if (error != std::errc() || end != hex.data() + 2 * i + 2) return std::nullopt;
    bytes[i] = static_cast<char>(value);
  }
  return bytes;
}

// An empty field would vanish between the spaces of the note, and PostOf, which reads it word by
// word, would take the next field in its place. The dash holds the position.
std::string HexOrDash(const std::string& bytes) {
  return bytes.empty() ? "-" : Hex(bytes.data(), bytes.size());
}

// The order of the words here is the order in which PostOf reads them, so the two must change
// together. The records are written as the raw bytes of messconf, which makes its layout part of
// the journal's format.
dos::JournalUnit UnitOf(const PostJournal& journal) {
  dos::JournalUnit unit{std::string(kUnitPrefix) + std::to_string(journal.conference), {}, {}};
  unit.note = "lengths " + std::to_string(journal.ptr_bytes) + " " +
              std::to_string(journal.idx_bytes) + " " + std::to_string(journal.txt_bytes) +
              " added " + HexOrDash(journal.ptr_added) + " " + HexOrDash(journal.idx_added) + " " +
              HexOrDash(journal.txt_added) + " records " +
              Hex(&journal.before, sizeof journal.before) + " " +
              Hex(&journal.after, sizeof journal.after);
  return unit;
}

// Yields nothing unless the unit has the form UnitOf gives it; the rollback then stops before it
// touches a conference file.
std::optional<PostJournal> PostOf(const dos::JournalUnit& unit) {
  if (!unit.name.starts_with(kUnitPrefix) || !unit.entries.empty()) return std::nullopt;
  PostJournal journal;
  std::istringstream name(unit.name.substr(kUnitPrefix.size()));
  std::istringstream note(unit.note);
  std::string lengths, added, records, hex[5];
  name >> journal.conference;
  note >> lengths >> journal.ptr_bytes >> journal.idx_bytes >> journal.txt_bytes >> added >>
      hex[0] >> hex[1] >> hex[2] >> records >> hex[3] >> hex[4];
  // A missing word or a number that cannot be read leaves its stream in a failed state, so testing
  // the streams once covers all the fields.
  if (!name || !note || lengths != "lengths" || added != "added" || records != "records" ||
      journal.conference < 1) {
    return std::nullopt;
  }
  std::optional<std::string> bytes[5];
  // Fields 0 to 2 are the bytes added to PTR, IDX and TXT; 3 and 4 are the record before and after
  // the post.
  for (int i = 0; i < 5; ++i) {
    bytes[i] = Unhex(hex[i]);
    if (!bytes[i]) return std::nullopt;
  }
  // The memcpy calls below copy a full record each, so both decoded fields must have exactly that
  // size.
  if (bytes[3]->size() != sizeof journal.before || bytes[4]->size() != sizeof journal.after) {
    return std::nullopt;
  }
  journal.ptr_added = *bytes[0];
  journal.idx_added = *bytes[1];
  journal.txt_added = *bytes[2];
  std::memcpy(&journal.before, bytes[3]->data(), sizeof journal.before);
  std::memcpy(&journal.after, bytes[4]->data(), sizeof journal.after);
  return journal;
}

// Cuts one conference file back to `old_bytes` where what follows is a
// prefix of `added`; a file the post created (`old_bytes` -1) goes again
// when it holds nothing but the post's bytes. False (with `error`) when the
// file could not be held, read, cut or synced.
bool CutBack(const std::string& host_path, std::int64_t old_bytes, const std::string& added,
             std::string& error) {
  // Other writers are kept out while the file is open, so the tail that is compared is still the
  // tail when the cut is made.
  std::FILE* file = dos::fsopen(host_path.c_str(), "r+b", dos::kDenyWrite);
  if (file == nullptr) {
    if (errno == ENOENT) return true;  // nothing of the post there
    error = host_path + ": " + std::strerror(errno);
    return false;
  }
  const int fd = fileno(file);
  const std::int64_t keep = std::max<std::int64_t>(0, old_bytes);
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  const std::int64_t size = info.st_size;
  // A file of exactly the old length holds nothing of the post; cutting it changes nothing, which
  // makes a repeated rollback harmless. One the post created but left empty is still removed.
  bool ours = ok && size == keep;
  // With an old length of 100 and 50 bytes added, a size of 130 means the post was cut short, and
  // the 30 bytes of tail are compared with the first 30 added. A size of 170 means something else
  // was written after it, so the file is left as it is and the result is still true.
  if (ok && size > keep && size - keep <= static_cast<std::int64_t>(added.size())) {
    std::string tail(static_cast<std::size_t>(size - keep), '\0');
    ok = ::pread(fd, tail.data(), tail.size(), keep) == static_cast<ssize_t>(tail.size());
    ours = ok && added.compare(0, tail.size(), tail) == 0;
  }
  if (ok && ours) {
    // The cut is synced before success is reported, because the caller then goes on to remove the
    // journal that tells what to undo.
    ok = old_bytes < 0 ? dos::RemoveFile(host_path)
                       : ::ftruncate(fd, keep) == 0 && ::fsync(fd) == 0;
  }
  if (!ok) error = host_path + ": " + std::strerror(errno);
  std::fclose(file);
  return ok;
}

// Puts the conference's old record back where it is still the post's.
bool RestoreRecord(const std::string& mwork_host_dir, const PostJournal& journal,
                   std::string& error) {
  const std::string path = dos::ResolveEntry(mwork_host_dir, "MCONF.DAT");
  std::FILE* file = dos::fsopen(path.c_str(), "r+b", dos::kDenyNone);
  if (file == nullptr) {
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Records are numbered from 1: conference 3 starts at twice kMessConfSize.
  const std::int64_t offset = (journal.conference - 1) * static_cast<std::int64_t>(kMessConfSize);
  bool ok = true;
  {
    // The lock covers only this conference's record, and the inner block ends its life before the
    // file is closed. Comparing and writing under the same lock keeps a node that honours it from
    // changing the record in between.
    dos::FsRangeLock record(file, static_cast<std::uint32_t>(offset), kMessConfSize);
    messconf current{};
    ok = record.locked();
    // A record that differs from `after` is no longer the one the post wrote. It is left alone,
    // and that counts as success.
    if (ok && fseeko(file, offset, SEEK_SET) == 0 &&
        dos::fsread(&current, kMessConfSize, 1, file) == 1 &&
        std::memcmp(&current, &journal.after, kMessConfSize) == 0) {
      ok = fseeko(file, offset, SEEK_SET) == 0 &&
           dos::fswrite(&journal.before, kMessConfSize, 1, file) == 1 && ::fsync(fileno(file)) == 0;
    }
  }
  if (!ok) error = path + ": " + (errno != 0 ? std::strerror(errno) : "record in use");
  std::fclose(file);
  return ok;
}

}  // namespace

bool WritePostJournal(const std::string& mwork_host_dir, const PostJournal& journal,
                      std::string& error) {
  dos::Journal file(mwork_host_dir, kPostJournalName);
  return file.Commit(UnitOf(journal), error);
}

bool RemovePostJournal(const std::string& mwork_host_dir) {
  std::string error;
  return dos::Journal(mwork_host_dir, kPostJournalName).Remove(error);
}

RollBackResult RollBackUnfinishedPost(const std::string& mwork_host_dir) {
  dos::Journal file(mwork_host_dir, kPostJournalName);
  RollBackResult result;
  std::string error;
  if (!file.Load(error)) {
    result.outcome = RollBackOutcome::kFailed;
    result.message = error;
    return result;
  }
  if (!file.Exists()) return result;
  if (file.Units().empty()) {
    // Killed while its line was written: nothing of the post was written.
    if (!file.Remove(error)) {
      result.outcome = RollBackOutcome::kFailed;
      result.message = error;
    }
    // The outcome stays kNone, since there was no post to take back.
    return result;
  }
  // A post writes a single unit, so a journal with several is refused like one that cannot be
  // decoded.
  const std::optional<PostJournal> journal =
      file.Units().size() == 1 ? PostOf(file.Units().front()) : std::nullopt;
  if (!journal) {
    result.outcome = RollBackOutcome::kFailed;
    result.message = file.Path() + " is not a journal of orvmsg's post; it was left as it is";
    return result;
  }
  result.conference = journal->conference;
  const auto path_of = [&](const char* extension) {
    return dos::ResolveEntry(mwork_host_dir, ConferenceFileName(journal->conference, extension));
  };
  // The header first: a message without its header is no message.
  const bool cut = CutBack(path_of("PTR"), journal->ptr_bytes, journal->ptr_added, error) &&
                   CutBack(path_of("IDX"), journal->idx_bytes, journal->idx_added, error) &&
                   CutBack(path_of("TXT"), journal->txt_bytes, journal->txt_added, error) &&
                   RestoreRecord(mwork_host_dir, *journal, error);
  // The chain stops at the first failure, and the journal then stays in place. On the next run the
  // steps already done find nothing left to change, and the work goes on from the one that failed.
  if (!cut || !file.Remove(error)) {
    result.outcome = RollBackOutcome::kFailed;
    result.message = "an unfinished post to conference " + std::to_string(journal->conference) +
                     " could not be taken back (" + (error.empty() ? file.Path() : error) + ")";
    return result;
  }
  result.outcome = RollBackOutcome::kRolledBack;
  result.message = "an unfinished post to conference " + std::to_string(journal->conference) +
                   " was taken back";
  return result;
}

}  // namespace msgbase
