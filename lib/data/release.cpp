/*
 * Tells which release an installation's data is in by weighing the version words in SYSDAT1.DAT
 * against the record sizes that file lengths reveal. FindRelease reads the words, has
 * GatherLayouts measure the files in MWORK, and lets ReleaseOfLayouts look for a layout older than
 * 5.0 before it trusts the words. Evidence that contradicts itself ends as kPartly50 or kUnknown,
 * with a text naming what was seen. CheckRelease50 turns that finding into advice on which
 * converters to run, and gives nothing for release 5.0.
 */
#include "data/release.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "data/records.h"
#include "dos/dos.h"

namespace {

// The one record size among `sizes` that divides `length_bytes`; 0 for an
// empty or missing file, a length that fits several sizes, or none.
std::int64_t LayoutOf(std::int64_t length_bytes, std::initializer_list<std::int64_t> sizes) {
  if (length_bytes <= 0) return 0;
  std::int64_t found = 0;
  for (const std::int64_t size : sizes) {
    if (length_bytes % size != 0) continue;
    // A second fit makes the length useless as evidence: 4900 bytes are 50 records of 98 or 49 of
    // 100, so the answer is 0, not the first match.
    if (found != 0) return 0;
    found = size;
  }
  return found;
}

constexpr std::int64_t kMconf21 = static_cast<std::int64_t>(kOMessConfSize);
constexpr std::int64_t kMconf3x = static_cast<std::int64_t>(kMessConf30Size);
constexpr std::int64_t kMconf4x = static_cast<std::int64_t>(kMessConfSize);
constexpr std::int64_t kPtr21 = static_cast<std::int64_t>(kOMessPtrSize);
constexpr std::int64_t kPtr3x = static_cast<std::int64_t>(kMessPtr30Size);
constexpr std::int64_t kPtr50 = static_cast<std::int64_t>(kMessPtrSize);
constexpr std::int64_t kFarea4x = static_cast<std::int64_t>(kFareaOldSize);
constexpr std::int64_t kFarea50 = static_cast<std::int64_t>(kFareaSize);

// The layouts the files of one installation show; for each, the first file
// that shows it, for the message.
struct LayoutEvidence {
  std::int64_t mconf_record = 0;
  std::string farea_name;
  std::int64_t farea_record = 0;
  std::string ptr21_name, ptr3x_name, ptr50_name;
};

std::string Holds(const std::string& name, std::int64_t record_bytes, const char* what) {
  return name + " holds " + std::to_string(record_bytes) + "-byte " + what;
}

// Only lengths are examined here, never contents. A field left at 0 or an empty name means that
// the file decided nothing, which the callers treat as absent evidence.
LayoutEvidence GatherLayouts(const std::string& main_host_dir) {
  LayoutEvidence found;
  const std::string mwork = main_host_dir + "/MWORK";
  found.mconf_record =
      LayoutOf(dos::FileLength(mwork + "/MCONF.DAT"), {kMconf21, kMconf3x, kMconf4x});
  found.farea_record = LayoutOf(dos::FileLength(mwork + "/FAREA.DAT"), {kFarea4x, kFarea50});
  // Set even when FAREA.DAT decided nothing, so farea_record has to be checked before this name is
  // used as evidence.
  found.farea_name = "MWORK\\FAREA.DAT";
  for (const std::string& name : dos::FindFiles(mwork, "M????.PTR")) {
    std::string* first = nullptr;
    switch (LayoutOf(dos::FileLength(mwork + "/" + name), {kPtr21, kPtr3x, kPtr50})) {
      case kPtr21: first = &found.ptr21_name; break;
      case kPtr3x: first = &found.ptr3x_name; break;
      case kPtr50: first = &found.ptr50_name; break;
      // A header file that is empty or fits no single size is passed over; this continue moves the
      // loop on to the next name.
      default: continue;
    }
    // Later files with the same layout leave the name alone, so the message cites the first one
    // FindFiles returned.
    if (first->empty()) *first = "MWORK\\" + name;
  }
  return found;
}

// The release the layouts show, when they show one below 5.0. 158-byte
// headers are 3.x or 4.x, told apart by the version words (3.x installations
// keep 2.x or 3.x words: only UP4XTO50 writes them).
std::optional<ReleaseFinding> ReleaseOfLayouts(const LayoutEvidence& files,
                                               const sysdat1& record) {
  // The tests run from the oldest layout up, so in a mixed installation the oldest evidence wins.
  // A 256-byte MCONF.DAT record is not tested, because 4.x and 5.0 share it.
  if (files.mconf_record == kMconf21) {
    return ReleaseFinding{DataRelease::k21, Holds("MWORK\\MCONF.DAT", kMconf21, "records")};
  }
  if (!files.ptr21_name.empty()) {
    return ReleaseFinding{DataRelease::k21, Holds(files.ptr21_name, kPtr21, "headers")};
  }
  if (files.mconf_record == kMconf3x) {
    return ReleaseFinding{DataRelease::k3x, Holds("MWORK\\MCONF.DAT", kMconf3x, "records")};
  }
  if (!files.ptr3x_name.empty()) {
    // A 5.0 stamp also passes this test and yields k4x, which is what lets FindRelease recognise a
    // conversion that stopped part-way.
    return ReleaseFinding{record.version_major >= 4 ? DataRelease::k4x : DataRelease::k3x,
                          Holds(files.ptr3x_name, kPtr3x, "headers")};
  }
  if (files.farea_record == kFarea4x) {
    return ReleaseFinding{DataRelease::k4x, Holds(files.farea_name, kFarea4x, "records")};
  }
  return std::nullopt;
}

// Consulted only after ReleaseOfLayouts found nothing older and the stamp is not 5.0, so a true
// result always contradicts the version words.
bool ShowsRelease50(const LayoutEvidence& files) {
  return !files.ptr50_name.empty() || files.farea_record == kFarea50;
}

std::string VersionText(const sysdat1& record) {
  return std::to_string(record.version_major) + "." + std::to_string(record.version_minor);
}

}  // namespace

ReleaseFinding FindRelease(const std::string& main_host_dir) {
  const dos::Resolved sysdat1_path = dos::ResolvePath(main_host_dir + "/SYSDAT1.DAT");
  std::FILE* file = sysdat1_path.error == dos::Error::kNone
                        ? std::fopen(sysdat1_path.host.c_str(), "rb")
                        : nullptr;
  // A path that does not resolve and a file that cannot be opened both end here, and both are
  // reported as no installation.
  if (file == nullptr) {
    return {DataRelease::kNoInstallation, main_host_dir + " holds no SYSDAT1.DAT"};
  }
  sysdat1 record{};
  // Asking for one item of the full record size makes a partly read record count as a failure, so
  // the version words are used only when the whole record arrived.
  const bool complete = std::fread(&record, sizeof record, 1, file) == 1;
  std::fclose(file);
  if (!complete) {
    return {DataRelease::kUnknown, "SYSDAT1.DAT is shorter than its " +
                                       std::to_string(sizeof record) + "-byte record"};
  }

  const LayoutEvidence files = GatherLayouts(main_host_dir);
  const std::optional<ReleaseFinding> older = ReleaseOfLayouts(files, record);
  const bool stamped_50 = record.version_major == 5 && record.version_minor == 0;
  if (stamped_50) {
    // With the 5.0 stamp, the absence of older layouts is enough: an installation whose files are
    // empty or missing still counts as 5.0.
    if (!older) return {DataRelease::k50, {}};
    // UP4XTO50 stamps the version first and widens the files after: a run
    // that stopped part-way leaves 4.x layouts behind the 5.0 stamp.
    if (older->release == DataRelease::k4x) return {DataRelease::kPartly50, older->evidence};
    // Reached for 2.1 or 3.x evidence under a 5.0 stamp, such as 100-byte MCONF.DAT records, which
    // an interrupted 4.x conversion does not explain.
    return {DataRelease::kUnknown,
            "SYSDAT1.DAT says 5.0, but " + older->evidence};
  }
  // Layouts outrank the words: 140-byte headers give 2.1 even where SYSDAT1.DAT says 3.0.
  if (older) return *older;
  if (ShowsRelease50(files)) {
    // When no header file showed 5.0, FAREA.DAT must have, since ShowsRelease50 was true.
    const std::string shown = !files.ptr50_name.empty()
                                  ? Holds(files.ptr50_name, kPtr50, "headers")
                                  : Holds(files.farea_name, kFarea50, "records");
    return {DataRelease::kUnknown,
            "SYSDAT1.DAT says " + VersionText(record) + ", but " + shown};
  }
  const std::string words = "SYSDAT1.DAT says " + VersionText(record);
  switch (record.version_major) {
    case 2: return {DataRelease::k21, words};
    case 3: return {DataRelease::k3x, words};
    case 4: return {DataRelease::k4x, words};
    // Takes major versions outside 2 to 4, and also 5 with a nonzero minor, because only exactly
    // 5.0 counts as stamped.
    default: return {DataRelease::kUnknown, words};
  }
}

std::optional<ReleaseProblem> CheckRelease50(const std::string& main_host_dir) {
  const ReleaseFinding found = FindRelease(main_host_dir);
  // Pairs each advice line with the evidence FindRelease gave. It refers to found, which outlives
  // every call made in this function.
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
