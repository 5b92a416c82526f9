#include "last_read.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>

#include "data/fs.h"
#include "data/orvlib.h"
#include "data/records.h"
#include "dos/dos.h"
#include "host_files.h"
#include "last_read_list.h"

namespace {

constexpr std::int64_t kBlockBytes = std::int64_t{8} << 20;
constexpr const char* kSupReadError = "\nDisk read error: USERS.SUP\n\n";
constexpr const char* kSupWriteError = "\nDisk write error: USERS.SUP\n\n";

// Byte offset of conference c's pointer inside a supplemental record.
std::size_t PointerOffset(std::int64_t conference) {
  return static_cast<std::size_t>(conference - 1) * kMessLmrSize + offsetof(__MESSLMR, lmsgread);
}

std::int32_t PointerOf(const unsigned char* record, std::int64_t conference) {
  std::int32_t value = 0;
  std::memcpy(&value, record + PointerOffset(conference), sizeof value);
  return value;
}

void SetPointer(unsigned char* record, std::int64_t conference, std::int32_t value) {
  std::memcpy(record + PointerOffset(conference), &value, sizeof value);
}

bool ReadFully(int fd, unsigned char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, offset);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool WriteFully(int fd, const unsigned char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Users' records of USERS.SUP changed block by block under the locks the
// header describes. `change` edits one record in memory (given the user's
// number) and says whether it changed it; `before_write`, when set, is
// called with the block's first user and user count once the block is
// changed in memory and before it is written (false stops the walk:
// kWriteFailed); each written block is then forced to disk.
class RecordWalk {
 public:
  using Change = std::function<bool(unsigned char* record, std::int64_t user)>;
  using BeforeWrite = std::function<bool(std::int64_t first, std::int64_t count)>;

  RecordWalk(Change change, BeforeWrite before_write)
      : change_(std::move(change)),
        before_write_(std::move(before_write)),
        fd_(fileno(usfile)),
        record_bytes_(SupplementalLength) {}

  // Users first .. first + count - 1.
  LastReadOutcome Run(std::int64_t first, std::int64_t count) {
    const std::int64_t per_block = std::max<std::int64_t>(1, kBlockBytes / record_bytes_);
    for (std::int64_t user = first; user < first + count; user += per_block) {
      const LastReadOutcome outcome = Block(user, std::min(per_block, first + count - user));
      if (outcome != LastReadOutcome::kDone) return outcome;
    }
    return LastReadOutcome::kDone;
  }

 private:
  LastReadOutcome Block(std::int64_t first, std::int64_t count) {
    const auto offset = static_cast<std::uint32_t>((first - 1) * record_bytes_);
    const auto length = static_cast<std::uint32_t>(count * record_bytes_);
    if (count == 1) {
      const FsRangeLock record(usfile, offset, length);  // waits, as a node's save would
      if (!record.locked()) return LastReadOutcome::kLocked;
      return Locked(first, count);
    }
    if (dos::LockRange(fd_, offset, length) != dos::Error::kNone) {
      const std::int64_t half = count / 2;
      const LastReadOutcome outcome = Block(first, half);
      return outcome != LastReadOutcome::kDone ? outcome : Block(first + half, count - half);
    }
    const LastReadOutcome outcome = Locked(first, count);
    dos::UnlockRange(fd_, offset, length);
    return outcome;
  }

  LastReadOutcome Locked(std::int64_t first, std::int64_t count) {
    const auto size = static_cast<std::size_t>(count * record_bytes_);
    const off_t offset = (first - 1) * record_bytes_;
    records_.resize(size);
    if (!ReadFully(fd_, records_.data(), size, offset)) orvlib_fatal(kSupReadError);
    bool changed = false;
    for (std::int64_t k = 0; k < count; ++k) {
      changed = change_(records_.data() + k * record_bytes_, first + k) || changed;
    }
    if (before_write_ && !before_write_(first, count)) return LastReadOutcome::kWriteFailed;
    if (changed) {
      if (!WriteFully(fd_, records_.data(), size, offset)) orvlib_fatal(kSupWriteError);
      if (before_write_ && ::fdatasync(fd_) != 0) orvlib_fatal(kSupWriteError);
    }
    return LastReadOutcome::kDone;
  }

  Change change_;
  BeforeWrite before_write_;
  int fd_;
  std::int64_t record_bytes_;
  std::vector<unsigned char> records_;
};

// The check value of a user's pointers of the listed conferences: FNV-1a
// taken over the pointers as 32-bit words.
std::uint32_t PointerCheck(const unsigned char* record, const std::vector<std::int64_t>& conferences) {
  std::uint32_t hash = 2166136261u;
  for (const std::int64_t conference : conferences) {
    hash = (hash ^ static_cast<std::uint32_t>(PointerOf(record, conference))) * 16777619u;
  }
  return hash;
}

}  // namespace

LastReadMap::LastReadMap(const LastReadChange& change) : keep_place_(change.keep_place) {
  if (!keep_place_) return;
  old_to_new_.reserve(change.kept_numbers.size());
  for (std::size_t k = 0; k < change.kept_numbers.size(); ++k) {
    old_to_new_.emplace_back(change.kept_numbers[k], static_cast<std::int32_t>(k + 1));
  }
  std::sort(old_to_new_.begin(), old_to_new_.end());
  if (old_to_new_.empty()) return;
  lowest_ = old_to_new_.front().first;
  const std::int64_t span = std::int64_t{old_to_new_.back().first} - lowest_ + 1;
  if (span > 8 * static_cast<std::int64_t>(old_to_new_.size()) + 64) return;
  answers_.resize(static_cast<std::size_t>(span));
  std::size_t next = 0;
  for (std::int64_t k = 0; k < span; ++k) {
    while (next < old_to_new_.size() && old_to_new_[next].first <= lowest_ + k) ++next;
    answers_[static_cast<std::size_t>(k)] = old_to_new_[next - 1].second;
  }
}

std::int32_t LastReadMap::operator()(std::int32_t pointer) const {
  if (!keep_place_) return 0;
  if (!answers_.empty()) {
    if (pointer < lowest_) return 0;
    const std::int64_t k = std::int64_t{pointer} - lowest_;
    return k < static_cast<std::int64_t>(answers_.size()) ? answers_[static_cast<std::size_t>(k)]
                                                          : answers_.back();
  }
  // The first pair whose old number is above the pointer; the one before it
  // is the last at or below (the later message among equal old numbers).
  const auto above = std::upper_bound(
      old_to_new_.begin(), old_to_new_.end(), pointer,
      [](std::int32_t value, const auto& pair) { return value < pair.first; });
  return above == old_to_new_.begin() ? 0 : std::prev(above)->second;
}

LastReadResult ApplyLastReadChanges() {
  LastReadResult result;
  const std::optional<std::vector<LastReadChange>> listed = ReadLastReadChanges();
  if (!listed) {
    // Left by a pass that removed its list and was stopped before this.
    DeleteIfPresent(LastReadProgressPath());
    return result;
  }

  // The changes this pass applies, in the order they were made.
  std::vector<LastReadChange> changes;
  std::vector<LastReadMap> maps;
  std::vector<std::int64_t> conferences;
  bool keeps_places = false;
  for (const LastReadChange& change : *listed) {
    if (change.conference > NumberOfMessageAreas) {
      result.without_entry.push_back(change.conference);
      continue;
    }
    changes.push_back(change);
    maps.emplace_back(change);
    conferences.push_back(change.conference);
    keeps_places = keeps_places || change.keep_place;
  }
  std::sort(conferences.begin(), conferences.end());
  conferences.erase(std::unique(conferences.begin(), conferences.end()), conferences.end());

  const auto apply = [&](unsigned char* record) {
    bool changed = false;
    for (std::size_t k = 0; k < changes.size(); ++k) {
      const std::int64_t conference = changes[k].conference;
      const std::int32_t before = PointerOf(record, conference);
      const std::int32_t after = maps[k](before);
      if (after != before) {
        SetPointer(record, conference, after);
        changed = true;
      }
    }
    return changed;
  };

  std::fflush(usfile);
  std::int64_t first_user = 1;
  if (keeps_places) {
    // A pass stopped inside a block: each record of the block is changed
    // only if it still is as it was before the change.
    const std::optional<LastReadProgress> progress = ReadLastReadProgress();
    if (progress && progress->conferences == conferences) {
      const auto users = static_cast<std::int64_t>(progress->before.size());
      RecordWalk finish(
          [&](unsigned char* record, std::int64_t user) {
            const auto k = static_cast<std::size_t>(user - progress->first_user);
            return PointerCheck(record, conferences) == progress->before[k] &&
                   progress->before[k] != progress->after[k] && apply(record);
          },
          nullptr);
      result.outcome =
          finish.Run(progress->first_user,
                     std::min(users, std::int64_t{NumberOfUsers} - progress->first_user + 1));
      if (result.outcome != LastReadOutcome::kDone) return result;
      first_user = progress->first_user + users;
    }
  }

  if (!changes.empty()) {
    LastReadProgress progress;
    progress.conferences = conferences;
    RecordWalk::Change change = [&](unsigned char* record, std::int64_t) { return apply(record); };
    RecordWalk::BeforeWrite save_progress = nullptr;
    if (keeps_places) {
      change = [&](unsigned char* record, std::int64_t) {
        progress.before.push_back(PointerCheck(record, conferences));
        const bool changed = apply(record);
        progress.after.push_back(PointerCheck(record, conferences));
        return changed;
      };
      save_progress = [&](std::int64_t first, std::int64_t) {
        progress.first_user = first;
        const bool saved = WriteLastReadProgress(progress);
        progress.before.clear();
        progress.after.clear();
        return saved;
      };
    }
    RecordWalk walk(change, save_progress);
    result.outcome = walk.Run(first_user, NumberOfUsers - first_user + 1);
    if (result.outcome != LastReadOutcome::kDone) return result;
    if (::fdatasync(fileno(usfile)) != 0) orvlib_fatal(kSupWriteError);
  }
  if (!ForgetLastReadChanges()) result.outcome = LastReadOutcome::kWriteFailed;
  return result;
}
