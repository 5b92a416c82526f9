#include "common/release.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/conference_files.h"
#include "common/files.h"
#include "data/records.h"

namespace convert {

namespace {

// Records tried at each end of a file: enough to tell the layouts apart,
// few enough for a quick look at a large message base.
constexpr std::int64_t kSampledRecords = 16;

// A text field: a NUL within its width, and only printable characters
// before it (at least `min_chars` of them).
bool PlausibleText(const char* field, std::size_t width, std::size_t min_chars) {
  const void* nul = std::memchr(field, '\0', width);
  if (nul == nullptr) return false;
  const auto length = static_cast<std::size_t>(static_cast<const char*>(nul) - field);
  if (length < min_chars) return false;
  return std::all_of(field, field + length,
                     [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
}

// Numbers of the sampled records: the first and last kSampledRecords.
std::vector<std::int64_t> SampledRecords(std::int64_t count) {
  std::vector<std::int64_t> picked;
  for (std::int64_t k = 0; k < count && k < kSampledRecords; ++k) picked.push_back(k);
  for (std::int64_t k = std::max(kSampledRecords, count - kSampledRecords); k < count; ++k) {
    picked.push_back(k);
  }
  return picked;
}

// How well records of a candidate size fit: kNo rules the size out; kStrong
// is a record that only the right layout gives (a field holding text where
// a misread layout would see zeros); kWeak fits either way.
enum class Fit { kNo, kWeak, kStrong };

// The share of sampled records that fit strongly, or -1 when one does not
// fit at all.
template <typename Fits>
double LayoutScore(InputFile& file, std::size_t record_bytes, Fits fits) {
  const std::int64_t count = file.Length() / static_cast<std::int64_t>(record_bytes);
  std::vector<char> record(record_bytes);
  const std::vector<std::int64_t> sampled = SampledRecords(count);
  int strong = 0;
  for (const std::int64_t k : sampled) {
    if (!file.Seek(k * static_cast<std::int64_t>(record_bytes)) ||
        !file.Read(record.data(), record.size())) {
      return -1;
    }
    const Fit fit = fits(k, record.data());
    if (fit == Fit::kNo) return -1;
    if (fit == Fit::kStrong) ++strong;
  }
  return sampled.empty() ? 0 : static_cast<double>(strong) / static_cast<double>(sampled.size());
}

// The candidate size whose records fit best; where none fits or two fit
// equally well, the one size that divides the file's length, else 0.
template <std::size_t N, typename Fits>
std::size_t ChooseLayout(InputFile& file, const std::array<std::size_t, N>& sizes, Fits fits) {
  std::vector<std::size_t> dividing;
  std::size_t best = 0;
  double best_score = -1;
  bool tied = false;
  for (const std::size_t size : sizes) {
    if (file.Length() % static_cast<std::int64_t>(size) != 0) continue;
    dividing.push_back(size);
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
  if (best != 0 && !tied) return best;
  if (dividing.size() == 1) return dividing.front();
  return 0;
}

struct IndexFile {
  InputFile file;
  std::int64_t records = -1;  // -1: no usable index
};

// The message number and origin a header keeps (the same offsets in the
// 158- and 239-byte layouts).
struct Numbers {
  std::int32_t number = 0;
  std::int32_t origin = 0;
};
Numbers HeaderNumbers(std::size_t size, const char* record) {
  Numbers numbers;
  const std::size_t at = size == kOMessPtrSize ? offsetof(omessptr, number) : offsetof(messptr, number);
  std::memcpy(&numbers.number, record + at, sizeof numbers.number);
  std::memcpy(&numbers.origin, record + at + sizeof numbers.number, sizeof numbers.origin);
  return numbers;
}

}  // namespace

const char* ReleaseName(Release release) {
  switch (release) {
    case Release::k21: return "2.1";
    case Release::k3x: return "3.x";
    case Release::k4x: return "4.x";
    case Release::k50: return "5.0";
  }
  return "?";
}

HeaderFile ExamineHeaders(const std::string& mwork, std::int64_t conference) {
  InputFile ptr;
  if (!ptr.Open(PathIn(mwork, ConferenceFileName(conference, "PTR")))) return HeaderFile::kMissing;
  if (ptr.Length() == 0) return HeaderFile::kEmpty;
  IndexFile index;
  if (index.file.Open(PathIn(mwork, ConferenceFileName(conference, "IDX"))) &&
      index.file.Length() % static_cast<std::int64_t>(kMessIdxSize) == 0) {
    index.records = index.file.Length() / static_cast<std::int64_t>(kMessIdxSize);
  }
  // A header starts with its date; where the index has one record per
  // header, the index keeps the header's number and origin.
  const auto fits = [&](std::size_t size, std::int64_t k, const char* record) {
    if (!PlausibleText(record, sizeof messptr{}.date, 1)) return Fit::kNo;
    if (index.records != ptr.Length() / static_cast<std::int64_t>(size)) return Fit::kWeak;
    messidx entry{};
    if (!index.file.Seek(k * static_cast<std::int64_t>(kMessIdxSize)) ||
        !index.file.Read(&entry, sizeof entry)) {
      return Fit::kNo;
    }
    const Numbers numbers = HeaderNumbers(size, record);
    return entry.number == numbers.number && entry.origin == numbers.origin ? Fit::kStrong
                                                                            : Fit::kNo;
  };
  switch (ChooseLayout(ptr, std::array{kOMessPtrSize, kMessPtr30Size, kMessPtrSize}, fits)) {
    case kOMessPtrSize: return HeaderFile::k140;
    case kMessPtr30Size: return HeaderFile::k158;
    case kMessPtrSize: return HeaderFile::k239;
    default: return HeaderFile::kUnknown;
  }
}

ConferenceRelease ExamineConference(const std::string& mwork, std::int64_t conference) {
  ConferenceRelease found;
  const std::string ptr_name = ConferenceFileName(conference, "PTR");
  switch (ExamineHeaders(mwork, conference)) {
    case HeaderFile::kMissing:
    case HeaderFile::kEmpty:
      found.empty = true;
      return found;
    case HeaderFile::k140:
      found.release = Release::k21;
      return found;
    case HeaderFile::k239:
      found.release = Release::k50;
      return found;
    case HeaderFile::kUnknown:
      found.problem = ptr_name + " is in no release's header layout";
      return found;
    case HeaderFile::k158: break;
  }
  // 3.x and 4.x share the header layout; their text records differ after
  // the length word: an implode stream starts with its literal coding (0 or
  // 1) and dictionary size code (4, 5 or 6), a 4.x record with the method
  // word 0 or 1.
  InputFile ptr, txt;
  messptr30 first{};
  std::uint8_t head[4] = {};
  if (!ptr.Open(PathIn(mwork, ptr_name)) || !ptr.Read(&first, sizeof first) ||
      !txt.Open(PathIn(mwork, ConferenceFileName(conference, "TXT"))) ||
      !txt.Seek(first.offset) || !txt.Read(head, sizeof head)) {
    found.problem = "the first text of " + ptr_name + " cannot be read from " +
                    ConferenceFileName(conference, "TXT");
    return found;
  }
  if (head[2] <= 1 && head[3] >= 4 && head[3] <= 6) {
    found.release = Release::k3x;
  } else if (head[2] <= 1 && head[3] == 0) {
    found.release = Release::k4x;
  } else {
    found.problem = "the first text of " + ConferenceFileName(conference, "TXT") +
                    " is neither an implode stream nor a 4.x text record";
  }
  return found;
}

std::size_t ConferenceRecordSize(const std::string& mwork) {
  InputFile mconf;
  if (!mconf.Open(PathIn(mwork, "MCONF.DAT"))) return 0;
  // The description and network name are NUL-ended text in every layout;
  // the 4.0 record's reserved tail is zero.
  const auto fits = [](std::size_t size, std::int64_t, const char* record) {
    const std::size_t desc = size == kOMessConfSize   ? offsetof(omessconf, desc)
                             : size == kMessConf30Size ? offsetof(messconf30, desc)
                                                       : offsetof(messconf, desc);
    if (!PlausibleText(record + desc, 41, 0) || !PlausibleText(record + desc + 41, 41, 0)) {
      return Fit::kNo;
    }
    const char* dummy = record + offsetof(messconf, dummy);
    if (size == kMessConfSize &&
        !std::all_of(dummy, dummy + sizeof messconf{}.dummy, [](char c) { return c == 0; })) {
      return Fit::kNo;
    }
    return record[desc] != '\0' ? Fit::kStrong : Fit::kWeak;
  };
  if (mconf.Length() == 0) return 0;
  return ChooseLayout(mconf, std::array{kOMessConfSize, kMessConf30Size, kMessConfSize}, fits);
}

std::size_t FileAreaRecordSize(const std::string& mwork) {
  InputFile areas;
  if (!areas.Open(PathIn(mwork, "FAREA.DAT")) || areas.Length() == 0) return 0;
  // The name and list path are NUL-ended text; the 5.0 extension is zero
  // as the conversion writes it.
  const auto fits = [](std::size_t size, std::int64_t, const char* record) {
    if (!PlausibleText(record + offsetof(farea, name), sizeof farea{}.name, 0) ||
        !PlausibleText(record + offsetof(farea, listpath), sizeof farea{}.listpath, 0)) {
      return Fit::kNo;
    }
    const char* ext = record + offsetof(farea, ext);
    if (size == kFareaSize &&
        !std::all_of(ext, ext + sizeof farea{}.ext, [](char c) { return c == 0; })) {
      return Fit::kNo;
    }
    return record[offsetof(farea, name)] != '\0' ? Fit::kStrong : Fit::kWeak;
  };
  return ChooseLayout(areas, std::array{kFareaOldSize, kFareaSize}, fits);
}

namespace {

// Notes the releases of MCONF.DAT and of every conference.
void SurveyMessageBase(const std::string& mwork, Survey& survey) {
  const auto note = [&](Release release) {
    if (!survey.oldest || release < *survey.oldest) survey.oldest = release;
    if (!survey.newest || release > *survey.newest) survey.newest = release;
  };
  const std::int64_t mconf_bytes = FileLength(PathIn(mwork, "MCONF.DAT"));
  if (mconf_bytes <= 0) return;
  const std::size_t record_size = ConferenceRecordSize(mwork);
  switch (record_size) {
    case kOMessConfSize: note(Release::k21); break;
    case kMessConf30Size: note(Release::k3x); break;
    case kMessConfSize: note(Release::k4x); break;
    default:
      survey.problem = "MCONF.DAT is in no release's conference layout";
      return;
  }
  survey.conferences = mconf_bytes / static_cast<std::int64_t>(record_size);
  for (std::int64_t i = 1; i <= survey.conferences; ++i) {
    const ConferenceRelease conference = ExamineConference(mwork, i);
    if (conference.release) note(*conference.release);
    if (survey.problem.empty()) survey.problem = conference.problem;
  }
}

}  // namespace

Survey SurveyInstallation(const std::string& bbs_dir) {
  Survey survey;
  const std::string mwork = PathIn(bbs_dir, "MWORK");
  InputFile system;
  sysdat1 record{};
  const bool versioned = system.Open(PathIn(bbs_dir, "SYSDAT1.DAT")) &&
                         system.Read(&record, sizeof record);
  survey.stamped_50 = versioned && record.version_major == 5 && record.version_minor == 0;
  std::error_code error;
  survey.installation = std::filesystem::is_directory(mwork, error);
  if (!survey.installation) return survey;
  SurveyMessageBase(mwork, survey);
  // Version words below 5.0 are only a hint (the converters before UP4XTO50
  // leave them as they were), taken where no file tells.
  if (versioned && !survey.oldest && survey.problem.empty() && record.version_major >= 2 &&
      record.version_major <= 4) {
    survey.oldest = survey.newest = static_cast<Release>(record.version_major - 2);
  }
  return survey;
}

}  // namespace convert
