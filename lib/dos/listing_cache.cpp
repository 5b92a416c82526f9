// Directory listings kept between case-insensitive lookups (see
// listing_cache.h for when a kept listing may be trusted).
#include "dos/listing_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dos {
namespace {

// Directories whose listings are kept; the least recently used goes first.
constexpr std::size_t kMaxListings = 16;

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Seconds decide first and nanoseconds only break a tie: {5, 900} comes before {6, 100}, and {5,
// 100} before {5, 200}. Equal times are not before each other, which Read relies on.
bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A directory's identity and the stamps every change of its entries sets.
struct Stamps {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};

  // Device and inode count as well, so that another directory put at the same path does not pass
  // for the listed one.
  bool operator==(const Stamps& other) const {
    return device == other.device && inode == other.inode && Same(modified, other.modified) &&
           Same(changed, other.changed);
  }
};

std::optional<Stamps> StampsOf(const std::string& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return Stamps{info.st_dev, info.st_ino, info.st_mtim, info.st_ctim};
}

// The name as strcasecmp compares it.
std::string Folded(std::string_view name) {
  std::string folded(name);
  // tolower is undefined for negative values other than EOF, which bytes above 127 become where
  // char is signed; hence the inner cast.
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole string is the name.
std::string EntryNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// lstat makes a symbolic link whose target is missing still count as an entry, just as readdir
// lists it.
bool EntryExists(const std::string& dir, const std::string& name) {
  struct stat info {};
  return ::lstat((dir == "/" ? "/" + name : dir + "/" + name).c_str(), &info) == 0;
}

// One directory's entries as they were when its stamps were taken.
struct Listing {
  std::string dir;
  Stamps stamps;
  std::unordered_map<std::string, std::vector<std::string>> by_folded_name;  // sorted names
  std::uint64_t last_used = 0;

  void Add(const std::string& name) {
    std::vector<std::string>& names = by_folded_name[Folded(name)];
    // Inserting at the lower bound keeps the names sorted for Find, and a name already there is
    // not added twice.
    const auto at = std::lower_bound(names.begin(), names.end(), name);
    if (at == names.end() || *at != name) names.insert(at, name);
  }

  void Remove(const std::string& name) {
    const auto entry = by_folded_name.find(Folded(name));
    if (entry == by_folded_name.end()) return;
    std::vector<std::string>& names = entry->second;
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    // An emptied group is dropped at once, because Find takes front() of a group without checking
    // that it has names.
    if (names.empty()) by_folded_name.erase(entry);
  }

  std::optional<std::string> Find(const std::string& name) const {
    const auto entry = by_folded_name.find(Folded(name));
    if (entry == by_folded_name.end()) return std::nullopt;
    // Names sort by byte value, capitals first: with "readme" and "README" both present, looking
    // up "Readme" gives "README".
    return entry->second.front();
  }
};

// Reads `dir`; nothing when it cannot be read. `settled` tells whether the
// directory's stamps are older than the clock when the reading began, which
// makes the listing safe to keep.
std::unique_ptr<Listing> Read(const std::string& dir, bool& settled) {
  // The order matters: clock, then stamps, then entries. Stamps taken after the reading could
  // cover a change that the listing had missed.
  timespec started{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
  const std::optional<Stamps> stamps = StampsOf(dir);
  if (!stamps) return nullptr;
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), ::closedir);
  if (!stream) return nullptr;
  auto listing = std::make_unique<Listing>();
  listing->dir = dir;
  listing->stamps = *stamps;
  while (const dirent* entry = ::readdir(stream.get())) listing->Add(entry->d_name);
  // With a start of 10.004 s, a stamp of 10.000 is settled. A stamp of 10.004 is not, since a
  // further change in that same tick would leave it as it is.
  settled = Before(stamps->modified, started) && Before(stamps->changed, started);
  return listing;
}

class Listings {
 public:
  std::optional<std::string> FindIgnoringCase(const std::string& dir, const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<Stamps> stamps = StampsOf(dir);
    Listing* const kept = stamps ? Find(dir) : nullptr;
    if (kept != nullptr && kept->stamps == *stamps) {
      kept->last_used = ++uses_;
      // A name missing from a current listing is an answer too, and returning it here is what
      // spares programs that ask for many new names the repeated reading.
      std::optional<std::string> found = kept->Find(name);
      // An entry that has gone sends us back to the directory.
      if (!found || EntryExists(dir, *found)) return found;
    }
    // Reached when nothing is kept, the stamps differ or the found entry is gone. Forgetting first
    // also ensures that Keep does not add a second listing for the same directory.
    Forget(dir);
    bool settled = false;
    std::unique_ptr<Listing> fresh = Read(dir, settled);
    if (!fresh) return std::nullopt;
    std::optional<std::string> found = fresh->Find(name);
    // An unsettled listing still answers this call but is then discarded.
    if (settled) Keep(std::move(fresh));
    return found;
  }

  // `change` runs with the mutex held, so it must not call FindIgnoringCase or ChangeEntries
  // itself: std::mutex is not recursive. Lookups by other threads wait until it returns.
  bool ChangeEntries(const std::string& removed_host_path, const std::string& added_host_path,
                     const std::function<bool()>& change) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> dirs;
    for (const std::string* path : {&removed_host_path, &added_host_path}) {
      if (path->empty()) continue;
      const std::string dir = DirectoryOf(*path);
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    // Only a listing that is still current can take our change.
    for (const std::string& dir : dirs) {
      const Listing* const kept = Find(dir);
      // A stale listing has to go now, because the stamps taken after the change would make its
      // old contents look current. A directory that cannot be examined yields nullopt, which also
      // counts as different.
      if (kept != nullptr && StampsOf(dir) != kept->stamps) Forget(dir);
    }
    if (!change()) return false;  // whatever it did shows in the stamps

    // Removal comes before addition, so an entry named by both paths ends up listed.
    if (Listing* const listing = removed_host_path.empty() ? nullptr : Find(DirectoryOf(removed_host_path))) {
      listing->Remove(EntryNameOf(removed_host_path));
    }
    if (Listing* const listing = added_host_path.empty() ? nullptr : Find(DirectoryOf(added_host_path))) {
      listing->Add(EntryNameOf(added_host_path));
    }
    for (const std::string& dir : dirs) {
      Listing* const listing = Find(dir);
      if (listing == nullptr) continue;
      const std::optional<Stamps> stamps = StampsOf(dir);
      if (stamps) {
        // Without the new stamps our own change would look like another process's and force a new
        // reading.
        listing->stamps = *stamps;
      } else {
        Forget(dir);
      }
    }
    return true;
  }

 private:
  Listing* Find(const std::string& dir) {
    for (const std::unique_ptr<Listing>& listing : listings_) {
      if (listing->dir == dir) return listing.get();
    }
    return nullptr;
  }

  void Forget(const std::string& dir) {
    listings_.erase(std::remove_if(listings_.begin(), listings_.end(),
                                   [&](const std::unique_ptr<Listing>& l) { return l->dir == dir; }),
                    listings_.end());
  }

  void Keep(std::unique_ptr<Listing> listing) {
    if (listings_.size() >= kMaxListings) {
      listings_.erase(std::min_element(listings_.begin(), listings_.end(),
                                       [](const auto& a, const auto& b) { return a->last_used < b->last_used; }));
    }
    listing->last_used = ++uses_;
    listings_.push_back(std::move(listing));
  }

  std::mutex mutex_;
  // Held by pointer so that a Listing stays in place when the vector grows; what Find returns is
  // valid until that listing is forgotten or evicted.
  std::vector<std::unique_ptr<Listing>> listings_;
  std::uint64_t uses_ = 0;  // counts lookups, to find the least recently used
};

Listings& Cache() {
  static Listings cache;
  return cache;
}

}  // namespace

std::optional<std::string> FindIgnoringCase(const std::string& dir, const std::string& name) {
  return Cache().FindIgnoringCase(dir, name);
}

bool ChangeEntries(const std::string& removed_host_path, const std::string& added_host_path,
                   const std::function<bool()>& change) {
  return Cache().ChangeEntries(removed_host_path, added_host_path, change);
}

}  // namespace dos
