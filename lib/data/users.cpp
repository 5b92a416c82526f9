// User files of the data library: USERS.DAT, USERS.SUP and the name indexes
// USERS.IDX and ALIAS.IDX.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "data/fs.h"
#include "data/orvlib.h"
#include "data/orvlib_files.h"

userrec USERDATA{};
std::vector<messlmr> MESSLMR;
std::vector<std::uint16_t> FILEUSER;
std::vector<userindex> USERINDEX;
std::vector<userindex> ALIASINDEX;
std::FILE* ufile = nullptr;
std::FILE* usfile = nullptr;
int NumberOfUsers = 0;
std::int64_t SupplementalLength = 0;

namespace {

constexpr FileMessages kUsersMessages{
    "\nUnable to open: USERS.DAT\n\n", "\nDisk read error: USERS.DAT\n\n",
    "\nDisk read error: USERS.DAT\n\n", "\nDisk write error: USERS.DAT\n\n"};
constexpr FileMessages kSupMessages{
    "\nUnable to open: USERS.SUP\n\n", "\nDisk read error: USERS.SUP\n\n",
    "\nDisk read error: USERS.SUP\n\n", "\nDisk write error: USERS.SUP\n\n"};
constexpr FileMessages kUsersIdxMessages{
    "\nUnable to open: USERS.IDX\n\n", "\nDisk read error: USERS.IDX\n\n",
    "\nDisk read error: USERS.IDX\n\n", "\nDisk write error: USERS.IDX\n\n"};
constexpr FileMessages kAliasIdxMessages{
    "\nUnable to open: ALIAS.IDX\n\n", "\nDisk read error: ALIAS.IDX\n\n",
    "\nDisk read error: ALIAS.IDX\n\n", "\nDisk write error: ALIAS.IDX\n\n"};

bool AliasesEnabled() { return SYSDATA.aliases != 0; }

// One supplemental record as it lies in USERS.SUP: the MESSLMR entries, then
// the FILEUSER words. It moves as one transfer, so another process's locked
// save is never seen half done.
std::vector<unsigned char> sup_record;

// Reads the first NumberOfUsers entries of an index file into `index`.
void LoadIndex(std::string_view name, const FileMessages& messages,
               std::vector<userindex>& index) {
  std::FILE* stream = OpenOrCreate(WorkPath(name), messages);
  index.resize(NumberOfUsers);
  if (NumberOfUsers > 0) ReadAt(stream, 0, index.data(), index.size() * kUserIndexSize, messages);
  std::fclose(stream);
}

// The bisection over one index, as the BBS probes it: with several entries of
// equal key, the one met first is returned.
int SearchIndex(const std::vector<userindex>& index, std::uint32_t key) {
  int lo = 1;
  int hi = static_cast<int>(index.size());
  while (hi >= lo) {
    const int mid = lo + (hi - lo) / 2;
    const userindex& entry = index[mid - 1];
    if (entry.namecrc <= key) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
    if (entry.namecrc == key) return entry.usernum;
  }
  return -1;
}

// A record's byte range as a DOS lock range; false when it lies beyond the
// 32-bit offsets DOS locks can name.
bool DosRange(std::int64_t offset, std::int64_t length, std::uint32_t& dos_offset,
              std::uint32_t& dos_length) {
  constexpr std::int64_t kDosLimit = std::numeric_limits<std::uint32_t>::max();
  if (offset < 0 || length < 0 || offset + length > kDosLimit) return false;
  dos_offset = static_cast<std::uint32_t>(offset);
  dos_length = static_cast<std::uint32_t>(length);
  return true;
}

// Counts in the records stop at their field's maximum instead of wrapping.
template <typename Count>
Count PlusOne(Count count) {
  return count < std::numeric_limits<Count>::max() ? static_cast<Count>(count + 1) : count;
}

// memcpy that accepts the empty arrays of an installation without conferences
// or file areas (their data() may be null).
void CopyBytes(void* destination, const void* source, std::size_t size_bytes) {
  if (size_bytes != 0) std::memcpy(destination, source, size_bytes);
}

}  // namespace

void StartUserFiles() {
  SupplementalLength = std::int64_t{NumberOfMessageAreas} * kMessLmrSize +
                       std::int64_t{NumberOfFileAreas} * sizeof(std::uint16_t);
  MESSLMR.assign(NumberOfMessageAreas, messlmr{});
  FILEUSER.assign(NumberOfFileAreas, 0);
  sup_record.assign(SupplementalLength, 0);

  open_user();
  NumberOfUsers = user_numrecords();

  LoadIndex("USERS.IDX", kUsersIdxMessages, USERINDEX);
  ALIASINDEX.clear();
  if (AliasesEnabled()) LoadIndex("ALIAS.IDX", kAliasIdxMessages, ALIASINDEX);

  open_sup();
}

// ---- USERS.DAT ----------------------------------------------------------------------

void open_user() { ufile = OpenOrCreate(WorkPath("USERS.DAT"), kUsersMessages); }

int user_numrecords() { return CountRecords(ufile, kUserSize); }

void read_user(int n) {
  ReadAt(ufile, RecordOffset(n, kUserSize), &USERDATA, kUserSize, kUsersMessages);
}

void save_user(int n) {
  WriteAt(ufile, RecordOffset(n, kUserSize), &USERDATA, kUserSize, kUsersMessages);
}

// ---- USERS.SUP ----------------------------------------------------------------------

void open_sup() { usfile = OpenOrCreate(WorkPath("USERS.SUP"), kSupMessages); }

void read_sup(int n) {
  if (SupplementalLength == 0) return;
  ReadAt(usfile, RecordOffset(n, SupplementalLength), sup_record.data(), sup_record.size(),
         kSupMessages);
  const std::size_t lmr_bytes = MESSLMR.size() * kMessLmrSize;
  CopyBytes(MESSLMR.data(), sup_record.data(), lmr_bytes);
  CopyBytes(FILEUSER.data(), sup_record.data() + lmr_bytes,
            FILEUSER.size() * sizeof(std::uint16_t));
}

void save_sup(int n) {
  if (SupplementalLength == 0) return;
  const std::size_t lmr_bytes = MESSLMR.size() * kMessLmrSize;
  CopyBytes(sup_record.data(), MESSLMR.data(), lmr_bytes);
  CopyBytes(sup_record.data() + lmr_bytes, FILEUSER.data(),
            FILEUSER.size() * sizeof(std::uint16_t));
  WriteAt(usfile, RecordOffset(n, SupplementalLength), sup_record.data(), sup_record.size(),
          kSupMessages);
}

// ---- lookups and message counting ---------------------------------------------------

int userindex_search(std::uint32_t key) {
  const int found = SearchIndex(USERINDEX, key);
  if (found != -1 || !AliasesEnabled()) return found;
  return SearchIndex(ALIASINDEX, key);
}

void update_from_to(std::uint32_t from_key, std::uint32_t to_key, int conference) {
  std::uint32_t dos_offset = 0;
  std::uint32_t dos_length = 0;

  const int sender = userindex_search(from_key);
  if (sender != -1) {
    const std::int64_t offset = RecordOffset(sender, kUserSize);
    if (!DosRange(offset, kUserSize, dos_offset, dos_length)) {
      orvlib_fatal(kUsersMessages.read_short);
    }
    const FsRangeLock record(ufile, dos_offset, dos_length);
    if (!record.locked()) orvlib_fatal(kUsersMessages.read_short);
    read_user(sender);
    USERDATA.posted = PlusOne(USERDATA.posted);
    save_user(sender);
  }

  const int recipient = userindex_search(to_key);
  if (recipient == -1) return;
  // A conference that MCONF.DAT did not have at start-up has no entry to count in.
  if (conference < 1 || conference > NumberOfMessageAreas) return;
  const std::int64_t offset = RecordOffset(recipient, SupplementalLength);
  if (!DosRange(offset, SupplementalLength, dos_offset, dos_length)) {
    orvlib_fatal(kSupMessages.read_short);
  }
  const FsRangeLock record(usfile, dos_offset, dos_length);
  if (!record.locked()) orvlib_fatal(kSupMessages.read_short);
  read_sup(recipient);
  MESSLMR[conference - 1].waiting = PlusOne(MESSLMR[conference - 1].waiting);
  save_sup(recipient);
}
