#include "last_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>

#include "dos/dos.h"
#include "dos/file_replacement.h"
#include "dos/run_ending.h"
#include "dos/shared_stream.h"
#include "host_files.h"
#include "last_read_list.h"
#include "records/records.h"
#include "supplemental_file.h"

namespace {

constexpr std::int64_t kBlockBytes = std::int64_t{8} << 20;
constexpr const char* kSupReadError = "\nDisk read error: USERS.SUP\n\n";
constexpr const char* kSupWriteError = "\nDisk write error: USERS.SUP\n\n";

// Byte offset of conference c's pointer inside a supplemental record.
std::size_t PointerOffset(std::int64_t conference) {
  return static_cast<std::size_t>(conference - 1) * kMessLmrSize + offsetof(messlmr, lmsgread);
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

// Users' records of USERS.SUP changed under the locks the header describes:
// the whole range at once where nothing else holds a lock in it, else in
// halves. Records move through memory a block at a time. `change` edits one
// record in memory (given the user's number) and says whether it changed
// it. With `survey` and `commit`, every record of a locked range is first
// shown to `survey`, then `commit` is called with the range (false stops
// the walk: kWriteFailed), and only then is the range changed and written,
// and forced to disk.
class RecordWalk {
 public:
  using Change = std::function<bool(unsigned char* record, std::int64_t user)>;
  using Survey = std::function<void(const unsigned char* record, std::int64_t user)>;
  using Commit = std::function<bool(std::int64_t first, std::int64_t count)>;

  RecordWalk(const SupplementalFile& supplemental, Change change, Survey survey = nullptr,
             Commit commit = nullptr)
      : change_(std::move(change)),
        survey_(std::move(survey)),
        commit_(std::move(commit)),
        stream_(supplemental.stream()),
        fd_(fileno(stream_)),
        record_bytes_(supplemental.record_bytes()),
        per_block_(std::max<std::int64_t>(1, kBlockBytes / record_bytes_)) {}

  // Users first .. first + count - 1.
  LastReadOutcome Run(std::int64_t first, std::int64_t count) {
    return count > 0 ? Range(first, count) : LastReadOutcome::kDone;
  }
  // True when records were written and not yet forced to disk.
  bool Unsynced() const { return unsynced_; }

 private:
  LastReadOutcome Range(std::int64_t first, std::int64_t count) {
    const auto offset = static_cast<std::uint32_t>((first - 1) * record_bytes_);
    const auto length = static_cast<std::uint32_t>(count * record_bytes_);
    if (count == 1) {
      const dos::FsRangeLock record(stream_, offset, length);  // waits, as a node's save would
      if (!record.locked()) return LastReadOutcome::kLocked;
      return Locked(first, count);
    }
    if (dos::LockRange(fd_, offset, length) != dos::Error::kNone) {
      const std::int64_t half = count / 2;
      const LastReadOutcome outcome = Range(first, half);
      return outcome != LastReadOutcome::kDone ? outcome : Range(first + half, count - half);
    }
    const LastReadOutcome outcome = Locked(first, count);
    dos::UnlockRange(fd_, offset, length);
    return outcome;
  }

  // Reads users first .. first + count - 1 (at most a block) into records_.
  void ReadBlock(std::int64_t first, std::int64_t count) {
    records_.resize(static_cast<std::size_t>(count * record_bytes_));
    if (!ReadFully(fd_, records_.data(), records_.size(), (first - 1) * record_bytes_)) {
      dos::EndFatal(kSupReadError);
    }
  }

  LastReadOutcome Locked(std::int64_t first, std::int64_t count) {
    const std::int64_t end = first + count;
    const bool one_block = count <= per_block_;  // read once, surveyed and changed in memory
    if (survey_) {
      for (std::int64_t block = first; block < end; block += per_block_) {
        const std::int64_t users = std::min(per_block_, end - block);
        ReadBlock(block, users);
        for (std::int64_t k = 0; k < users; ++k) survey_(records_.data() + k * record_bytes_, block + k);
      }
      if (!commit_(first, count)) return LastReadOutcome::kWriteFailed;
    }
    bool written = false;
    for (std::int64_t block = first; block < end; block += per_block_) {
      const std::int64_t users = std::min(per_block_, end - block);
      if (!(survey_ && one_block)) ReadBlock(block, users);
      bool changed = false;
      for (std::int64_t k = 0; k < users; ++k) {
        changed = change_(records_.data() + k * record_bytes_, block + k) || changed;
      }
      if (changed) {
        if (!WriteFully(fd_, records_.data(), records_.size(), (block - 1) * record_bytes_)) {
          dos::EndFatal(kSupWriteError);
        }
        written = true;
      }
    }
    if (survey_ && written) {
      if (::fdatasync(fd_) != 0) dos::EndFatal(kSupWriteError);
    } else {
      unsynced_ = unsynced_ || written;
    }
    return LastReadOutcome::kDone;
  }

  Change change_;
  Survey survey_;
  Commit commit_;
  std::FILE* stream_;
  int fd_;
  std::int64_t record_bytes_;
  std::int64_t per_block_;
  std::vector<unsigned char> records_;
  bool unsynced_ = false;
};

// The check value of a user's pointers of the listed conferences: FNV-1a
// taken over the pointers as 32-bit words.
constexpr std::uint32_t kCheckBasis = 2166136261u;
std::uint32_t CheckStep(std::uint32_t hash, std::int32_t pointer) {
  return (hash ^ static_cast<std::uint32_t>(pointer)) * 16777619u;
}
std::uint32_t PointerCheck(const unsigned char* record,
                           const std::vector<std::int64_t>& conferences) {
  std::uint32_t hash = kCheckBasis;
  for (const std::int64_t conference : conferences) {
    hash = CheckStep(hash, PointerOf(record, conference));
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
  // Kept numbers come in ascending order but for a damaged conference.
  if (!std::is_sorted(old_to_new_.begin(), old_to_new_.end())) {
    std::sort(old_to_new_.begin(), old_to_new_.end());
  }
  if (old_to_new_.empty()) return;
  lowest_ = old_to_new_.front().first;
  const std::int64_t span = std::int64_t{old_to_new_.back().first} - lowest_ + 1;
  if (span > 8 * static_cast<std::int64_t>(old_to_new_.size()) + 64) return;
  // Pair i answers from its old number up to the next pair's (a pair
  // followed by one of the same old number answers nothing).
  answers_.resize(static_cast<std::size_t>(span));
  for (std::size_t i = 0; i < old_to_new_.size(); ++i) {
    const auto from = static_cast<std::size_t>(old_to_new_[i].first - lowest_);
    const auto to = i + 1 < old_to_new_.size()
                        ? static_cast<std::size_t>(old_to_new_[i + 1].first - lowest_)
                        : answers_.size();
    std::fill(answers_.begin() + static_cast<std::ptrdiff_t>(from),
              answers_.begin() + static_cast<std::ptrdiff_t>(to), old_to_new_[i].second);
  }
  // The table answers everything: the pairs' memory goes to the next map.
  old_to_new_ = {};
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

LastReadResult ApplyLastReadChanges(const SupplementalFile& supplemental) {
  LastReadResult result;
  const installation::Installation& installation = supplemental.installation();
  const std::optional<std::vector<LastReadChange>> listed = ReadLastReadChanges(installation);
  if (!listed) {
    // Left by a pass that removed its list and was stopped before this.
    dos::RemoveFile(LastReadProgressPath(installation));
    return result;
  }

  // The changes this pass applies, in the order they were made: change k
  // is conference_of[k]'s, and maps[k] its map.
  std::vector<std::int64_t> conference_of;
  std::vector<LastReadMap> maps;
  std::vector<std::int64_t> conferences;
  bool keeps_places = false;
  for (const LastReadChange& change : *listed) {
    if (change.conference > supplemental.conferences()) {
      result.without_entry.push_back(change.conference);
      continue;
    }
    conference_of.push_back(change.conference);
    maps.emplace_back(change);
    conferences.push_back(change.conference);
    keeps_places = keeps_places || change.keep_place;
  }
  std::sort(conferences.begin(), conferences.end());
  conferences.erase(std::unique(conferences.begin(), conferences.end()), conferences.end());

  const auto apply = [&](unsigned char* record) {
    bool changed = false;
    for (std::size_t k = 0; k < maps.size(); ++k) {
      const std::int64_t conference = conference_of[k];
      const std::int32_t before = PointerOf(record, conference);
      const std::int32_t after = maps[k](before);
      if (after != before) {
        SetPointer(record, conference, after);
        changed = true;
      }
    }
    return changed;
  };

  // A user's entries lie at (user - 1) x the record length: in a file that
  // holds no whole records of that length they are another conference's or
  // an area's, and are left for orvcheck --fix to lay out again. Whole
  // records beyond the users are a node's new users. Without a change to
  // apply no record is touched (and the length may be 0: no conferences,
  // no file areas).
  const std::int64_t record_bytes = supplemental.record_bytes();
  const std::int64_t users = supplemental.users();
  const int fd = fileno(supplemental.stream());
  std::fflush(supplemental.stream());
  struct stat info {};
  if (!maps.empty() && (::fstat(fd, &info) != 0 || info.st_size % record_bytes != 0 ||
                           info.st_size < users * record_bytes)) {
    result.outcome = LastReadOutcome::kMisaligned;
    result.sup_bytes = info.st_size;
    return result;
  }
  bool unsynced = false;  // records written by a walk that leaves the sync to its caller
  std::int64_t first_user = 1;
  if (keeps_places) {
    // A pass stopped inside a locked range: each record of the range is
    // changed only if it still is as it was before the change.
    const std::optional<LastReadProgress> progress = ReadLastReadProgress(installation);
    if (progress && progress->conferences == conferences) {
      const auto listed_users = static_cast<std::int64_t>(progress->before.size());
      RecordWalk finish(
          supplemental,
          [&](unsigned char* record, std::int64_t user) {
            const auto k = static_cast<std::size_t>(user - progress->first_user);
            return PointerCheck(record, conferences) == progress->before[k] &&
                   progress->before[k] != progress->after[k] && apply(record);
          });
      result.outcome =
          finish.Run(progress->first_user,
                     std::min(listed_users, users - progress->first_user + 1));
      if (result.outcome != LastReadOutcome::kDone) return result;
      // On disk before the next progress replaces this one.
      if (finish.Unsynced() && ::fdatasync(fd) != 0) dos::EndFatal(kSupWriteError);
      first_user = progress->first_user + listed_users;
    }
  }

  if (!maps.empty()) {
    const RecordWalk::Change change = [&](unsigned char* record, std::int64_t) {
      return apply(record);
    };
    RecordWalk::Survey survey = nullptr;
    RecordWalk::Commit save_progress = nullptr;
    LastReadProgress progress;
    progress.conferences = conferences;
    if (keeps_places) {
      // The maps of each listed conference's changes, in the list's order:
      // a record's check values before and after come from one look at each
      // of its pointers, the record itself left as it is.
      std::vector<std::vector<const LastReadMap*>> maps_of(conferences.size());
      for (std::size_t k = 0; k < maps.size(); ++k) {
        const auto at = std::lower_bound(conferences.begin(), conferences.end(), conference_of[k]);
        maps_of[static_cast<std::size_t>(at - conferences.begin())].push_back(&maps[k]);
      }
      survey = [&, maps_of = std::move(maps_of)](const unsigned char* record, std::int64_t) {
        std::uint32_t before = kCheckBasis, after = kCheckBasis;
        for (std::size_t i = 0; i < conferences.size(); ++i) {
          const std::int32_t pointer = PointerOf(record, conferences[i]);
          std::int32_t changed = pointer;
          for (const LastReadMap* map : maps_of[i]) changed = (*map)(changed);
          before = CheckStep(before, pointer);
          after = CheckStep(after, changed);
        }
        progress.before.push_back(before);
        progress.after.push_back(after);
      };
      save_progress = [&](std::int64_t first, std::int64_t) {
        progress.first_user = first;
        const bool saved = WriteLastReadProgress(installation, progress);
        progress.before.clear();
        progress.after.clear();
        return saved;
      };
    }
    RecordWalk walk(supplemental, change, survey, save_progress);
    result.outcome = walk.Run(first_user, users - first_user + 1);
    if (result.outcome != LastReadOutcome::kDone) return result;
    unsynced = unsynced || walk.Unsynced();
  }
  if (unsynced && ::fdatasync(fd) != 0) dos::EndFatal(kSupWriteError);
  if (!ForgetLastReadChanges(installation)) result.outcome = LastReadOutcome::kWriteFailed;
  return result;
}
