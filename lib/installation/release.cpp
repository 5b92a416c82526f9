#include "installation/release.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/shared_reader.h"
#include "messages/message_base.h"
#include "records/records.h"

namespace installation {

namespace {

// Records tried at each end of a file: enough to tell the layouts apart,
// few enough for a quick look at a large message base.
constexpr std::int64_t kSampledRecords = 16;

// A data file read at chosen offsets, beside nodes that may be on line. Its
// length is looked up at once; the file is opened only when a record is
// read, so a layout its length alone settles costs one lookup. The records
// are sampled in runs, so a read the last block does not hold reads the run
// of records from there on (up to kSampledRecords of its size) under one
// lock: a conference costs a few locked reads instead of one per record.
class RecordFile {
 public:
  explicit RecordFile(std::string host_path) : path_(std::move(host_path)) {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) return;
    if (S_ISREG(info.st_mode)) {
      length_ = info.st_size;
    } else {
      not_a_file_ = true;
    }
  }

  // -1 when there is no such file.
  std::int64_t Length() const { return length_; }
  // Something other than a file (a directory) has the name.
  bool not_a_file() const { return not_a_file_; }
  bool ReadAt(std::int64_t offset, void* data, std::size_t size_bytes) {
    const auto size = static_cast<std::int64_t>(size_bytes);
    if (offset < 0 || offset + size > Length()) return false;
    if (offset < block_offset_ || offset + size > block_offset_ + Block()) {
      block_.clear();
      if (!Opened()) return false;
      block_.resize(static_cast<std::size_t>(std::min(size * kSampledRecords, Length() - offset)));
      if (file_.ReadAt(offset, block_.data(), block_.size()) != dos::ReadStatus::kOk) {
        block_.clear();
        return false;
      }
      block_offset_ = offset;
    }
    std::memcpy(data, block_.data() + (offset - block_offset_), size_bytes);
    return true;
  }

 private:
  std::int64_t Block() const { return static_cast<std::int64_t>(block_.size()); }
  // Opens the file on the first read (one attempt, with the nodes' wait).
  bool Opened() {
    if (!tried_) {
      tried_ = true;
      file_.Open(path_, dos::kDenyNone, dos::kWaitForNodes);
    }
    return file_.is_open();
  }

  std::string path_;
  std::int64_t length_ = -1;
  bool not_a_file_ = false;
  bool tried_ = false;
  dos::SharedReader file_;
  std::vector<char> block_;  // the bytes from block_offset_ on
  std::int64_t block_offset_ = 0;
};

std::string InWork(const std::string& mwork, const std::string& name) { return mwork + "/" + name; }

// A text field: a NUL within its width, and only printable characters
// before it (at least `min_chars` of them).
bool PlausibleText(const char* field, std::size_t width, std::size_t min_chars) {
  const void* nul = std::memchr(field, '\0', width);
  if (nul == nullptr) return false;
  const auto length = static_cast<std::size_t>(static_cast<const char*>(nul) - field);
  return length >= min_chars && std::all_of(field, field + length, [](char c) {
           return static_cast<unsigned char>(c) >= 0x20;
         });
}

bool AllZero(const char* bytes, std::size_t size_bytes) {
  return std::all_of(bytes, bytes + size_bytes, [](char c) { return c == 0; });
}

// How well a record fits a candidate layout: kNo rules the layout out;
// kStrong is a record only the right layout gives (text where a misread
// layout would see zeros); kWeak fits either way.
enum class Fit { kNo, kWeak, kStrong };

// The share of sampled records that fit strongly, or -1 when one does not
// fit at all.
template <typename Fits>
double LayoutScore(RecordFile& file, std::size_t record_bytes, Fits fits) {
  const auto size = static_cast<std::int64_t>(record_bytes);
  const std::int64_t count = file.Length() / size;
  std::vector<char> record(record_bytes);
  int sampled = 0;
  int strong = 0;
  for (std::int64_t k = 0; k < count; ++k) {
    if (k == kSampledRecords && count > 2 * kSampledRecords) k = count - kSampledRecords;
    if (!file.ReadAt(k * size, record.data(), record.size())) return -1;
    const Fit fit = fits(k, record.data());
    if (fit == Fit::kNo) return -1;
    if (fit == Fit::kStrong) ++strong;
    ++sampled;
  }
  return sampled == 0 ? 0 : static_cast<double>(strong) / sampled;
}

// The one candidate size that divides the file's length; where several do,
// the one whose sampled records fit best; else (none fits, or two fit
// equally well) 0.
template <std::size_t N, typename Fits>
std::size_t ChooseLayout(RecordFile& file, const std::array<std::size_t, N>& sizes, Fits fits) {
  if (file.Length() <= 0) return 0;
  std::vector<std::size_t> dividing;
  for (const std::size_t size : sizes) {
    if (file.Length() % static_cast<std::int64_t>(size) == 0) dividing.push_back(size);
  }
  // One size only: no record could change the choice.
  if (dividing.size() <= 1) return dividing.empty() ? 0 : dividing.front();
  std::size_t best = 0;
  double best_score = -1;
  bool tied = false;
  for (const std::size_t size : dividing) {
    const double score = LayoutScore(file, size, [&](std::int64_t k, const char* record) {
      return fits(size, k, record);
    });
    if (score < 0) continue;
    if (score > best_score) {
      best = size;
      best_score = score;
      tied = false;
    } else if (score == best_score) {
      tied = true;
    }
  }
  return best != 0 && !tied ? best : 0;
}

HeaderLayout HeaderLayoutOf(const std::string& mwork, const std::string& ptr_name,
                            const std::string& idx_name) {
  RecordFile ptr(InWork(mwork, ptr_name));
  if (ptr.Length() < 0) return HeaderLayout::kMissing;
  if (ptr.Length() == 0) return HeaderLayout::kEmpty;
  RecordFile index(InWork(mwork, idx_name));
  const auto idx_bytes = static_cast<std::int64_t>(kMessIdxSize);
  const std::int64_t index_records =
      index.Length() > 0 && index.Length() % idx_bytes == 0 ? index.Length() / idx_bytes : -1;
  // A header starts with its date; where the index has one record per
  // header, the index keeps the header's number and origin (at the same
  // place in the 158- and 239-byte layouts).
  const auto fits = [&](std::size_t size, std::int64_t k, const char* record) {
    if (!PlausibleText(record, sizeof messptr{}.date, 1)) return Fit::kNo;
    if (index_records != ptr.Length() / static_cast<std::int64_t>(size)) return Fit::kWeak;
    messidx entry{};
    if (!index.ReadAt(k * idx_bytes, &entry, sizeof entry)) return Fit::kNo;
    const std::size_t at = size == kOMessPtrSize ? offsetof(omessptr, number)
                                                 : offsetof(messptr, number);
    std::int32_t number = 0;
    std::int32_t origin = 0;
    std::memcpy(&number, record + at, sizeof number);
    std::memcpy(&origin, record + at + sizeof number, sizeof origin);
    return entry.number == number && entry.origin == origin ? Fit::kStrong : Fit::kNo;
  };
  switch (ChooseLayout(ptr, std::array{kOMessPtrSize, kMessPtr30Size, kMessPtrSize}, fits)) {
    case kOMessPtrSize: return HeaderLayout::k140;
    case kMessPtr30Size: return HeaderLayout::k158;
    case kMessPtrSize: return HeaderLayout::k239;
    default: return HeaderLayout::kUnknown;
  }
}

// The release of a conference with 158-byte headers, told by its first
// text record: after the length word, an implode stream starts with its
// literal coding (0 or 1) and dictionary size code (4, 5 or 6); a 4.x
// record has the method word 0 or 1.
ConferenceRelease TextRelease(const std::string& mwork, const std::string& ptr_name,
                              const std::string& txt_name) {
  ConferenceRelease found;
  RecordFile ptr(InWork(mwork, ptr_name));
  RecordFile txt(InWork(mwork, txt_name));
  messptr30 first{};
  std::uint8_t head[4] = {};
  if (!ptr.ReadAt(0, &first, sizeof first) || !txt.ReadAt(first.offset, head, sizeof head)) {
    found.problem = "the first text of " + ptr_name + " cannot be read from " + txt_name;
  } else if (head[2] <= 1 && head[3] >= 4 && head[3] <= 6) {
    found.release = DataRelease::k3x;
  } else if (head[2] <= 1 && head[3] == 0) {
    found.release = DataRelease::k4x;
  } else {
    found.problem = "the first text of " + txt_name +
                    " is neither an implode stream nor a 4.x text record";
  }
  return found;
}

// The conference files of `ptr_name` ("M0003.PTR") with another extension.
std::string Sibling(const std::string& ptr_name, const char* extension) {
  return ptr_name.substr(0, ptr_name.size() - 3) + extension;
}

ConferenceRelease ConferenceReleaseOf(const std::string& mwork, const std::string& ptr_name) {
  const HeaderLayout layout = HeaderLayoutOf(mwork, ptr_name, Sibling(ptr_name, "IDX"));
  ConferenceRelease found;
  switch (layout) {
    case HeaderLayout::kMissing:
    case HeaderLayout::kEmpty: found.empty = true; break;
    case HeaderLayout::k140: found.release = DataRelease::k21; break;
    case HeaderLayout::k239: found.release = DataRelease::k50; break;
    case HeaderLayout::kUnknown:
      found.problem = ptr_name + " is in no release's header layout";
      break;
    case HeaderLayout::k158: found = TextRelease(mwork, ptr_name, Sibling(ptr_name, "TXT")); break;
  }
  found.layout = layout;
  return found;
}

std::string Holds(const std::string& name, std::size_t record_bytes, const char* what) {
  return name + " holds " + std::to_string(record_bytes) + "-byte " + what;
}

// What the files show: releases they settle, and bounds from the layouts
// two releases share (256-byte conference records are 4.x or 5.0, 512-byte
// area records 4.x or older).
struct Evidence {
  std::optional<std::pair<DataRelease, std::string>> oldest, newest;
  std::optional<std::pair<DataRelease, std::string>> at_least, at_most;
  // 158-byte headers whose texts tell nothing: 3.x or 4.x by the words.
  std::string undecided_158;

  void Note(DataRelease release, const std::string& why) {
    if (!oldest || release < oldest->first) oldest = {release, why};
    if (!newest || release > newest->first) newest = {release, why};
  }
};

// The number of a conference file's name ("M0009.PTR" is 9), or 0.
std::int64_t ConferenceNumberOf(const std::string& name) {
  std::int64_t number = 0;
  for (std::size_t i = 1; i < 5 && i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// The conferences MCONF.DAT counts in the layout its records show; nothing
// when it tells no count (missing, or in no layout).
std::optional<std::int64_t> CountedConferences(const std::string& mwork, std::size_t record_size) {
  RecordFile mconf(InWork(mwork, "MCONF.DAT"));
  if (mconf.Length() == 0) return 0;
  if (mconf.Length() < 0 || record_size == 0) return std::nullopt;
  return mconf.Length() / static_cast<std::int64_t>(record_size);
}

Evidence GatherEvidence(const Installation& installation) {
  Evidence found;
  const std::string& mwork = installation.work_dir();
  const std::size_t conference_record = ConferenceRecordSize(mwork);
  // Only the conferences MCONF.DAT counts are part of the installation: a
  // header file a removed conference left behind tells nothing. Without a
  // count every header file is looked at.
  const std::optional<std::int64_t> conferences = CountedConferences(mwork, conference_record);
  switch (conference_record) {
    case kOMessConfSize:
      found.Note(DataRelease::k21, Holds("MWORK\\MCONF.DAT", kOMessConfSize, "records"));
      break;
    case kMessConf30Size:
      found.Note(DataRelease::k3x, Holds("MWORK\\MCONF.DAT", kMessConf30Size, "records"));
      break;
    case kMessConfSize:
      found.at_least = {DataRelease::k4x, Holds("MWORK\\MCONF.DAT", kMessConfSize, "records")};
      break;
    default: break;
  }
  for (const std::string& name : dos::FindFiles(mwork, "M????.PTR")) {
    const std::int64_t number = ConferenceNumberOf(name);
    if (conferences && (number < 1 || number > *conferences)) continue;
    const ConferenceRelease conference = ConferenceReleaseOf(mwork, name);
    const std::string where = "MWORK\\" + name;
    if (!conference.release) {
      if (conference.layout == HeaderLayout::k158 && found.undecided_158.empty()) {
        found.undecided_158 = Holds(where, kMessPtr30Size, "headers");
      }
      continue;
    }
    switch (*conference.release) {
      case DataRelease::k21: found.Note(DataRelease::k21, Holds(where, kOMessPtrSize, "headers")); break;
      case DataRelease::k3x:
        found.Note(DataRelease::k3x, Holds(where, kMessPtr30Size, "headers") + " with 3.x texts");
        break;
      case DataRelease::k4x:
        found.Note(DataRelease::k4x, Holds(where, kMessPtr30Size, "headers") + " with 4.x texts");
        break;
      default: found.Note(DataRelease::k50, Holds(where, kMessPtrSize, "headers")); break;
    }
  }
  switch (FileAreaRecordSize(mwork)) {
    case kFareaOldSize:
      found.at_most = {DataRelease::k4x, Holds("MWORK\\FAREA.DAT", kFareaOldSize, "records")};
      break;
    case kFareaSize:
      found.Note(DataRelease::k50, Holds("MWORK\\FAREA.DAT", kFareaSize, "records"));
      break;
    default: break;
  }
  return found;
}

std::string VersionText(const sysdat1& record) {
  return std::to_string(record.version_major) + "." + std::to_string(record.version_minor);
}

// The release the version words give, where they give one.
std::optional<DataRelease> ReleaseOfWords(const sysdat1& record) {
  switch (record.version_major) {
    case 2: return DataRelease::k21;
    case 3: return DataRelease::k3x;
    case 4: return DataRelease::k4x;
    case 5: return record.version_minor == 0 ? std::optional(DataRelease::k50) : std::nullopt;
    default: return std::nullopt;
  }
}

ReleaseFinding Finding(DataRelease release, std::string evidence, DataRelease newest) {
  return {release, std::move(evidence), newest};
}

}  // namespace

const char* ReleaseName(DataRelease release) {
  switch (release) {
    case DataRelease::k21: return "2.1";
    case DataRelease::k3x: return "3.x";
    case DataRelease::k4x: return "4.x";
    case DataRelease::kPartly50:
    case DataRelease::k50: return "5.0";
    case DataRelease::kNoInstallation:
    case DataRelease::kUnknown: break;
  }
  return "unknown";
}

HeaderLayout FindHeaderLayout(const std::string& mwork_host_dir, std::int64_t conference) {
  return HeaderLayoutOf(mwork_host_dir, msgbase::ConferenceFileName(conference, "PTR"),
                        msgbase::ConferenceFileName(conference, "IDX"));
}

ConferenceRelease FindConferenceRelease(const std::string& mwork_host_dir,
                                        std::int64_t conference) {
  return ConferenceReleaseOf(mwork_host_dir, msgbase::ConferenceFileName(conference, "PTR"));
}

std::size_t ConferenceRecordSize(const std::string& mwork_host_dir) {
  RecordFile mconf(InWork(mwork_host_dir, "MCONF.DAT"));
  // The description and network name are NUL-ended text in every layout;
  // the 4.0 record's reserved tail is zero.
  const auto fits = [](std::size_t size, std::int64_t, const char* record) {
    const std::size_t desc = size == kOMessConfSize    ? offsetof(omessconf, desc)
                             : size == kMessConf30Size ? offsetof(messconf30, desc)
                                                       : offsetof(messconf, desc);
    constexpr std::size_t kField = sizeof messconf{}.desc;
    if (!PlausibleText(record + desc, kField, 0) ||
        !PlausibleText(record + desc + kField, kField, 0)) {
      return Fit::kNo;
    }
    if (size == kMessConfSize &&
        !AllZero(record + offsetof(messconf, dummy), sizeof messconf{}.dummy)) {
      return Fit::kNo;
    }
    return record[desc] != '\0' ? Fit::kStrong : Fit::kWeak;
  };
  return ChooseLayout(mconf, std::array{kOMessConfSize, kMessConf30Size, kMessConfSize}, fits);
}

std::size_t FileAreaRecordSize(const std::string& mwork_host_dir) {
  RecordFile areas(InWork(mwork_host_dir, "FAREA.DAT"));
  // The name and list path are NUL-ended text; the 5.0 extension is zero
  // as the conversion writes it.
  const auto fits = [](std::size_t size, std::int64_t, const char* record) {
    if (!PlausibleText(record + offsetof(farea, name), sizeof farea{}.name, 0) ||
        !PlausibleText(record + offsetof(farea, listpath), sizeof farea{}.listpath, 0)) {
      return Fit::kNo;
    }
    if (size == kFareaSize && !AllZero(record + offsetof(farea, ext), sizeof farea{}.ext)) {
      return Fit::kNo;
    }
    return record[offsetof(farea, name)] != '\0' ? Fit::kStrong : Fit::kWeak;
  };
  return ChooseLayout(areas, std::array{kFareaOldSize, kFareaSize}, fits);
}

ReleaseFinding FindRelease(const Installation& installation) {
  RecordFile sysdat1_file(installation.MainFile("SYSDAT1.DAT"));
  if (sysdat1_file.Length() < 0 && !sysdat1_file.not_a_file()) {
    return Finding(DataRelease::kNoInstallation, installation.main_dir() + " holds no SYSDAT1.DAT",
                   DataRelease::kNoInstallation);
  }
  sysdat1 record{};
  const bool complete = sysdat1_file.ReadAt(0, &record, sizeof record);
  if (!complete) {
    return Finding(DataRelease::kUnknown,
                   "SYSDAT1.DAT is shorter than its " + std::to_string(sizeof record) +
                       "-byte record",
                   DataRelease::kUnknown);
  }

  Evidence files = GatherEvidence(installation);
  const std::optional<DataRelease> words = ReleaseOfWords(record);
  const bool stamped_50 = words == DataRelease::k50;
  if (!files.undecided_158.empty()) {
    // Headers of 3.x or 4.x whose texts tell nothing: the words say which.
    files.Note(words && *words >= DataRelease::k4x ? DataRelease::k4x : DataRelease::k3x,
               files.undecided_158);
  }
  // Files of a layout two releases share bound what the others show.
  if (files.oldest && files.at_most && files.at_most->first < files.oldest->first) {
    files.oldest = files.at_most;
  }
  if (files.newest && files.at_least && files.at_least->first > files.newest->first) {
    files.newest = files.at_least;
  }
  if (!files.oldest) {
    // No file settles a release: the words do, within the shared layouts.
    DataRelease release = words.value_or(DataRelease::kUnknown);
    std::string evidence = "SYSDAT1.DAT says " + VersionText(record);
    if (files.at_least && (!words || *words < files.at_least->first)) {
      std::tie(release, evidence) = *files.at_least;
    } else if (files.at_most && (!words || *words > files.at_most->first)) {
      std::tie(release, evidence) = *files.at_most;
      if (stamped_50) release = DataRelease::kPartly50;
    }
    if (release == DataRelease::k50) evidence.clear();
    return Finding(release, evidence, release);
  }

  const auto [oldest, oldest_evidence] = *files.oldest;
  const DataRelease newest = files.newest->first;
  if (oldest == DataRelease::k50) {
    if (stamped_50) return Finding(DataRelease::k50, {}, DataRelease::k50);
    return Finding(DataRelease::kUnknown,
                   "SYSDAT1.DAT says " + VersionText(record) + ", but " + oldest_evidence,
                   DataRelease::kUnknown);
  }
  if (stamped_50) {
    // An installation stamped before its files were widened (an older
    // UP4XTO50 stamped first) is part-way from 4.x.
    if (oldest == DataRelease::k4x) {
      return Finding(DataRelease::kPartly50, oldest_evidence, DataRelease::kPartly50);
    }
    return Finding(DataRelease::kUnknown, "SYSDAT1.DAT says 5.0, but " + oldest_evidence,
                   DataRelease::kUnknown);
  }
  if (oldest == DataRelease::k4x && newest == DataRelease::k50) {
    return Finding(DataRelease::kPartly50, oldest_evidence, DataRelease::kPartly50);
  }
  return Finding(oldest, oldest_evidence, newest);
}

std::optional<ReleaseProblem> CheckRelease50(const Installation& installation) {
  const ReleaseFinding found = FindRelease(installation);
  const auto problem = [&found](std::string line) {
    return ReleaseProblem{std::move(line), found.evidence};
  };
  switch (found.release) {
    case DataRelease::k50:
      return std::nullopt;
    case DataRelease::kNoInstallation:
      return problem("No OrvBBS installation here; run in the main BBS directory.");
    case DataRelease::k21:
      return problem(
          "This installation's data is release 2.1; run up21to30, up33to40 and up4xto50 first.");
    case DataRelease::k3x:
      return problem("This installation's data is release 3.x; run up33to40 and up4xto50 first.");
    case DataRelease::k4x:
      return problem("This installation's data is release 4.x; run up4xto50 first.");
    case DataRelease::kPartly50:
      return problem(
          "This installation's data is only partly converted to release 5.0; run up4xto50 "
          "again to finish.");
    case DataRelease::kUnknown:
      break;
  }
  return problem("This installation's data is in no release this program knows.");
}

}  // namespace installation
