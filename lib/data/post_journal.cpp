/*
 * Makes a message post undoable if it stops halfway. The journal records the old lengths of the
 * conference's three files, the bytes the post appends and the conference record before and after,
 * so it has to be in place before the first of those files changes. Rolling back parses it, cuts
 * the post's bytes off each file, restores the record and removes the journal last. Each step
 * first compares what is on disk with the journal and leaves alone what does not match.
 */
#include "data/post_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "data/fs.h"
#include "data/message_base.h"
#include "dos/dos.h"
#include "dos/file_replacement.h"

namespace {

// The journal's layout: the magic, the conference, the three old lengths,
// the three appended lengths, the appended bytes, the two records, the end
// mark. A journal that does not hold all of it is not one of ours.
constexpr char kMagic[8] = {'O', 'R', 'V', 'M', 'S', 'G', 'J', '1'};
// Parse wants this mark at the very end of the file, so a journal cut short or with bytes after it
// is refused.
constexpr char kEndMark[4] = {'E', 'N', 'D', '.'};

// Copies the memory as it stands, so numbers and records are in the host's own byte order and
// layout, which Parse relies on.
void Append(std::string& out, const void* data, std::size_t size) {
  out.append(static_cast<const char*>(data), size);
}

std::string Serialise(const PostJournal& journal) {
  std::string out;
  Append(out, kMagic, sizeof kMagic);
  // Parse reads these in the same order. The lengths stand before the bytes they describe: with
  // 100, 20 and 300 bytes added, 8 bytes of magic and 56 of numbers are followed by 420 appended
  // bytes, then the records.
  for (const std::int64_t value :
       {journal.conference, journal.ptr_bytes, journal.idx_bytes, journal.txt_bytes,
        static_cast<std::int64_t>(journal.ptr_added.size()),
        static_cast<std::int64_t>(journal.idx_added.size()),
        static_cast<std::int64_t>(journal.txt_added.size())}) {
    Append(out, &value, sizeof value);
  }
  out += journal.ptr_added;
  out += journal.idx_added;
  out += journal.txt_added;
  Append(out, &journal.before, sizeof journal.before);
  Append(out, &journal.after, sizeof journal.after);
  Append(out, kEndMark, sizeof kEndMark);
  return out;
}

std::optional<PostJournal> Parse(const std::string& bytes) {
  std::size_t at = 0;
  const auto take = [&](void* out, std::size_t size) {
    // `at` never passes the end, so the subtraction cannot wrap, as at + size might. A refused
    // take leaves `at` where it was.
    if (bytes.size() - at < size) return false;
    std::memcpy(out, bytes.data() + at, size);
    at += size;
    return true;
  };
  char magic[sizeof kMagic];
  if (!take(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return {};
  PostJournal journal;
  std::int64_t added[3] = {};
  if (!take(&journal.conference, 8) || !take(&journal.ptr_bytes, 8) ||
      !take(&journal.idx_bytes, 8) || !take(&journal.txt_bytes, 8) || !take(added, sizeof added)) {
    return {};
  }
  for (std::string* part : {&journal.ptr_added, &journal.idx_added, &journal.txt_added}) {
    const std::int64_t size = added[part == &journal.ptr_added ? 0 : part == &journal.idx_added ? 1 : 2];
    // The sign is tested before the cast, since a negative length would turn into a huge unsigned
    // one. A length beyond the remaining bytes is refused before anything is copied.
    if (size < 0 || static_cast<std::uint64_t>(size) > bytes.size() - at) return {};
    part->assign(bytes, at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
  }
  char end[sizeof kEndMark];
  // A conference below 1 is refused because RestoreRecord would compute a negative offset from it.
  if (!take(&journal.before, sizeof journal.before) || !take(&journal.after, sizeof journal.after) ||
      !take(end, sizeof end) || std::memcmp(end, kEndMark, sizeof kEndMark) != 0 ||
      at != bytes.size() || journal.conference < 1) {
    return {};
  }
  return journal;
}

std::string JournalPath(const std::string& mwork_host_dir) {
  return dos::ResolveEntry(mwork_host_dir, kPostJournalName);
}

std::optional<std::string> ReadWhole(const std::string& host_path) {
  std::FILE* file = std::fopen(host_path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
  // fread returns 0 both at the end and on an error; without this test a partly read journal would
  // go to Parse as if it were whole.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

// Cuts one conference file back to `old_bytes` where what follows is a
// prefix of `added`; a file the post created (`old_bytes` -1) goes again
// when it holds nothing but the post's bytes. False (with `error`) when the
// file could not be held, read, cut or synced.
bool CutBack(const std::string& host_path, std::int64_t old_bytes, const std::string& added,
             std::string& error) {
  // Deny-write keeps other processes from appending between the comparison of the tail and the
  // cut.
  std::FILE* file = fsopen(host_path.c_str(), "r+b", dos::kDenyWrite);
  if (file == nullptr) {
    if (errno == ENOENT) return true;  // nothing of the post there
    error = host_path + ": " + std::strerror(errno);
    return false;
  }
  const int fd = fileno(file);
  // A created file (-1) has nothing to keep, so its whole content is compared with `added`.
  const std::int64_t keep = std::max<std::int64_t>(0, old_bytes);
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  const std::int64_t size = info.st_size;
  bool ours = ok && size == keep;
  // With 1000 old bytes and 300 added, a size of 1120 means the post stopped early: the 120 extra
  // bytes must equal the first 120 of `added`. A size of 1400 or 900 is not the post's doing; the
  // file stays as it is and the result is still true.
  if (ok && size > keep && size - keep <= static_cast<std::int64_t>(added.size())) {
    std::string tail(static_cast<std::size_t>(size - keep), '\0');
    ok = ::pread(fd, tail.data(), tail.size(), keep) == static_cast<ssize_t>(tail.size());
    ours = ok && added.compare(0, tail.size(), tail) == 0;
  }
  if (ok && ours) {
    // The cut is synced before success is reported, because the journal is removed on the strength
    // of it.
    ok = old_bytes < 0 ? ::unlink(host_path.c_str()) == 0
                       : ::ftruncate(fd, keep) == 0 && ::fsync(fd) == 0;
  }
  // The text is taken before fclose, which may change errno.
  if (!ok) error = host_path + ": " + std::strerror(errno);
  std::fclose(file);
  return ok;
}

// Puts the conference's old record back where it is still the post's.
bool RestoreRecord(const std::string& mwork_host_dir, const PostJournal& journal,
                   std::string& error) {
  const std::string path = dos::ResolveEntry(mwork_host_dir, "MCONF.DAT");
  std::FILE* file = fsopen(path.c_str(), "r+b", dos::kDenyNone);
  if (file == nullptr) {
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const std::int64_t offset = (journal.conference - 1) * static_cast<std::int64_t>(kMessConfSize);
  bool ok = true;
  {
    // One lock spans read, comparison and write, so no other node can change the record in
    // between. The inner block releases it before the stream is closed.
    FsRangeLock record(file, static_cast<std::uint32_t>(offset), kMessConfSize);
    messconf current{};
    ok = record.locked();
    // A record that differs from `after` is left alone: the post never reached it, or it has been
    // changed since.
    if (ok && fseeko(file, offset, SEEK_SET) == 0 && fsread(&current, kMessConfSize, 1, file) == 1 &&
        std::memcmp(&current, &journal.after, kMessConfSize) == 0) {
      ok = fseeko(file, offset, SEEK_SET) == 0 &&
           fswrite(&journal.before, kMessConfSize, 1, file) == 1 && ::fsync(fileno(file)) == 0;
    }
  }
  // A failure that sets no errno gets a text of its own.
  if (!ok) error = path + ": " + (errno != 0 ? std::strerror(errno) : "record in use");
  std::fclose(file);
  return ok;
}

}  // namespace

bool WritePostJournal(const std::string& mwork_host_dir, const PostJournal& journal,
                      std::string& error) {
  const std::string bytes = Serialise(journal);
  dos::FileReplacement file;
  if (!file.Create(JournalPath(mwork_host_dir))) {
    error = file.ErrorText();
    return false;
  }
  file.WriteBytes(bytes.data(), bytes.size());
  // On false there is no journal to roll back from, so the post must not go ahead.
  if (!file.Commit()) {
    error = file.ErrorText();
    return false;
  }
  return true;
}

bool RemovePostJournal(const std::string& mwork_host_dir) {
  // A journal already gone counts as removed, so the call can be repeated.
  if (::unlink(JournalPath(mwork_host_dir).c_str()) != 0 && errno != ENOENT) return false;
  // Without the directory sync a crash could bring the journal back, and a finished post would
  // then be taken back.
  return dos::SyncDirectory(mwork_host_dir);
}

RollBackResult RollBackUnfinishedPost(const std::string& mwork_host_dir) {
  // A journal killed while it was written never took effect.
  dos::RemoveStaleTemporaries(mwork_host_dir, kPostJournalName);
  const std::string path = JournalPath(mwork_host_dir);
  const std::optional<std::string> bytes = ReadWhole(path);
  if (!bytes) return {};
  RollBackResult result;
  const std::optional<PostJournal> journal = Parse(*bytes);
  if (!journal) {
    // Only a complete journal is ever renamed into place: this one is not
    // ours to act on.
    result.outcome = RollBackOutcome::kFailed;
    result.message = path + " is not a journal of orvmsg; it was left as it is";
    return result;
  }
  // Set before the work starts, so a failed result names the conference too.
  result.conference = journal->conference;
  std::string error;
  const auto file = [&](const char* extension) {
    return dos::ResolveEntry(mwork_host_dir, ConferenceFileName(journal->conference, extension));
  };
  // The header first: a message without its header is no message.
  const bool cut = CutBack(file("PTR"), journal->ptr_bytes, journal->ptr_added, error) &&
                   CutBack(file("IDX"), journal->idx_bytes, journal->idx_added, error) &&
                   CutBack(file("TXT"), journal->txt_bytes, journal->txt_added, error) &&
                   RestoreRecord(mwork_host_dir, *journal, error);
  // On failure the journal stays for another attempt. Repeating is harmless: a file already cut
  // has its old length, a deleted one counts as done, and a restored record no longer equals
  // `after`.
  if (!cut || !RemovePostJournal(mwork_host_dir)) {
    result.outcome = RollBackOutcome::kFailed;
    // `error` is empty when only the removal of the journal failed; the journal's path is named
    // instead.
    result.message = "an unfinished post to conference " + std::to_string(journal->conference) +
                     " could not be taken back (" + (error.empty() ? path : error) + ")";
    return result;
  }
  result.outcome = RollBackOutcome::kRolledBack;
  result.message = "an unfinished post to conference " + std::to_string(journal->conference) +
                   " was taken back";
  return result;
}
