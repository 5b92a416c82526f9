// Step 4: USERS.SUP. Release 3.3 kept each user's standing per conference in
// Mnnnn.LMR (8 bytes) and Mnnnn.WAT (2 bytes) and per file area in Fnnnn.USR
// (2 bytes), one entry per user; release 4.0 keeps them in one record per
// user: the conferences' 10-byte entries, then the areas' 2-byte entries.
//
// The new file is written as USERS.SU$ and becomes USERS.SUP only when every
// pass is done; the old files are deleted in the same journal unit, so that
// a kill cannot leave USERS.SUP missing with the old files gone, and only
// those whose every entry was carried over.

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "common/files.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "records/records.h"
#include "steps.h"
#include "supplemental_image.h"

namespace up33to40 {

namespace {

constexpr std::size_t kLmrBytes = 8;
constexpr std::size_t kWatBytes = 2;
constexpr std::size_t kUsrBytes = 2;
static_assert(SupplementalImage::kWidestColumn == kLmrBytes + kWatBytes);

struct OldFile {
  std::string name;
  std::string path;
  std::size_t entry_bytes = 0;
  convert::InputFile file;
};

std::string NumberedName(char letter, std::int64_t number, const char* extension) {
  char name[40];
  std::snprintf(name, sizeof name, "%c%04" PRId64 ".%s", letter, number, extension);
  return name;
}

std::int64_t FileAreaCount(const std::string& mwork) {
  convert::InputFile farea;
  if (!farea.Open(dos::ResolveEntry(mwork, "FAREA.DAT"))) return 0;
  return farea.Length() / static_cast<std::int64_t>(kFareaOldSize);
}

// One pass: every user's entries of `sources`, side by side, into `image`'s
// current column. A user beyond the end of a short file gets zeros there; a
// last entry cut short keeps the bytes it has. False when a read failed.
bool CarryEntries(std::vector<OldFile*>& sources, std::int64_t users, SupplementalImage& image,
                  convert::Progress& progress) {
  std::vector<char> entry;
  for (std::int64_t k = 1; k <= users; ++k) {
    if (dos::InterruptionSignal() != 0) return false;
    // The counter every 64 users and at the last: a pass is one per
    // conference and area, and formatting it for every user cost more than
    // carrying the entries.
    if (k % 64 == 0 || k == users) {
      progress.Print("        Converting %" PRId64 " of %" PRId64 " user records.\r", k, users);
    }
    entry.clear();
    for (OldFile* source : sources) {
      const std::size_t at = entry.size();
      entry.resize(at + source->entry_bytes, 0);
      const auto entry_bytes = static_cast<std::int64_t>(source->entry_bytes);
      const std::int64_t left = source->file.Length() - (k - 1) * entry_bytes;
      const auto present = static_cast<std::size_t>(std::clamp<std::int64_t>(left, 0, entry_bytes));
      if (present > 0 && !source->file.Read(&entry[at], present)) return false;
    }
    std::copy(entry.begin(), entry.end(), image.At(k));
  }
  progress.Print("\n");
  return true;
}

// True when every entry of the file was carried over for `users` users.
bool FullyCarried(const OldFile& old, std::int64_t users) {
  return old.file.Length() <= users * static_cast<std::int64_t>(old.entry_bytes);
}

}  // namespace

void CreateSupplementalFile(const std::string& mwork, std::optional<std::int64_t> users,
                            std::optional<std::int64_t> conferences, convert::Journal& journal,
                            convert::Progress& progress) {
  constexpr const char* kUnit = "USERS.SUP";
  if (journal.Done(kUnit)) {
    progress.Print("4. USERS.SUP is created already.\n\n");
    return;
  }
  if (!users) {
    progress.Report("4. USERS.SUP not created: without a readable USERS.DAT the number of users"
                    " is unknown. The LMR, WAT and USR files are left in place.\n\n");
    return;
  }
  if (!conferences) {
    progress.Report("4. USERS.SUP not created: MCONF.DAT could not be taken. The LMR, WAT and"
                    " USR files are left in place.\n\n");
    return;
  }
  const std::int64_t areas = FileAreaCount(mwork);
  const std::int64_t record_bytes = *conferences * 10 + areas * 2;
  const std::string sup_path = dos::ResolveEntry(mwork, "USERS.SUP");
  convert::OutputFile sup;
  if (!sup.Create(sup_path)) {
    progress.Report("Cannot create %s: %s; USERS.SUP not created.\n\n", sup_path.c_str(),
                    sup.ErrorText().c_str());
    return;
  }
  progress.Print("4. Creating supplemental user file: USERS.SUP\n");

  SupplementalImage image(*users, record_bytes, sup);
  std::vector<std::string> carried;  // deleted as USERS.SUP is put in place
  const auto give_up = [&](const std::string& problem) {
    sup.Abandon();
    if (dos::InterruptionSignal() != 0) return;
    progress.Report("    %s; USERS.SUP not created, the LMR, WAT and USR files are left in"
                    " place.\n\n",
                    problem.c_str());
  };
  const auto pass = [&](std::vector<OldFile*> sources, std::int64_t base) {
    for (OldFile* old : sources) {
      if (!old->file.Open(old->path)) {
        give_up(old->name + " cannot be opened");
        return false;
      }
    }
    std::int64_t width = 0;
    for (const OldFile* old : sources) width += static_cast<std::int64_t>(old->entry_bytes);
    if (!image.Begin(base, width) || !CarryEntries(sources, *users, image, progress)) {
      give_up(sup.ErrorText().empty() ? "the old files cannot be read whole"
                                      : "cannot write " + sup.TemporaryPath() + ": " +
                                            sup.ErrorText());
      return false;
    }
    for (OldFile* old : sources) {
      if (FullyCarried(*old, *users)) {
        carried.push_back(old->path);
      } else {
        progress.Print("        %s holds more entries than there are users; it is kept.\n",
                       old->name.c_str());
      }
    }
    return true;
  };

  for (std::int64_t i = 1; i <= *conferences; ++i) {
    progress.Print("    Converting M%04" PRId64 ".LMR and M%04" PRId64 ".WAT\n", i, i);
    OldFile lmr{NumberedName('M', i, "LMR"), {}, kLmrBytes, {}};
    OldFile wat{NumberedName('M', i, "WAT"), {}, kWatBytes, {}};
    lmr.path = dos::ResolveEntry(mwork, lmr.name);
    wat.path = dos::ResolveEntry(mwork, wat.name);
    if (!pass({&lmr, &wat}, (i - 1) * 10)) return;
  }
  for (std::int64_t j = 1; j <= areas; ++j) {
    progress.Print("    Converting F%04" PRId64 ".USR\n", j);
    OldFile usr{NumberedName('F', j, "USR"), {}, kUsrBytes, {}};
    usr.path = dos::ResolveEntry(mwork, usr.name);
    if (!pass({&usr}, *conferences * 10 + (j - 1) * 2)) return;
  }
  if (dos::InterruptionSignal() != 0) return give_up("interrupted");
  if (!image.Flush() || !sup.Prepare()) {
    return give_up("cannot write " + sup.TemporaryPath() + ": " + sup.ErrorText());
  }
  std::string problem;
  if (!journal.PutInPlace(kUnit, {{sup, sup_path}}, carried, problem)) {
    if (!journal.Done(kUnit)) return give_up(problem);
    progress.Report("    %s; run UP33TO40 again to finish.\n\n", problem.c_str());
    return;
  }
  progress.Print("\n");
}

}  // namespace up33to40
