// Start-up, system record, message base and file areas of the data library.
#include "data/orvlib.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "data/fs.h"
#include "data/message_base.h"
#include "data/orvlib_files.h"
#include "dos/dos.h"

// MainDirPath and WorkPath read this on every call, so it must be set before the first open.
std::string orvtel_dir;
sysdat1 SYSDATA{};
messconf MCONFDATA{};
messptr MPTRDATA{};
messidx MIDXDATA{};
farea FAREADATA{};
// Null until the matching open function runs. The read, write and count functions use these
// pointers without a check, and an open replaces the pointer without closing the stream it held.
std::FILE* mcfile = nullptr;
std::FILE* mpfile = nullptr;
std::FILE* mifile = nullptr;
std::FILE* fafile = nullptr;
int NumberOfMessageAreas = 0;
int NumberOfFileAreas = 0;

namespace {

// The texts go by position: open, seek before a read, short read, write. ReadAt and WriteAt pick
// one by the step that failed.
constexpr FileMessages kSysdat1Messages{
    "\nUnable to open: SYSDAT1.DAT\n\n", "\nDisk read error: SYSDAT1.DAT\n\n",
    "\nDisk read error: SYSDAT1.DAT\n\n", "\nDisk write error: SYSDAT1.DAT\n\n"};
constexpr FileMessages kMconfMessages{
    "\nUnable to open: MCONF.DAT\n\n", "\nDisk read error: MCONF.DAT\n\n",
    "\nDisk read error: MCONF.DAT\n\n", "\nDisk write error: MCONF.DAT\n\n"};
// The header file's messages keep the BBS's own spelling and layout.
constexpr FileMessages kMptrMessages{
    "\nUnable to open: Conference PTR file\n\n", "\nDisk read error: Conference PTR file\n\n",
    "\nDisk read error: Conferece PTR file\n\n", "Disk write error: Conference PTR file\n\n"};
constexpr FileMessages kMidxMessages{
    "\nUnable to open: Conference IDX file\n\n", "\nDisk read error: Conference IDX file\n\n",
    "\nDisk read error: Conference IDX file\n\n", "\nDisk write error: Conference IDX file\n\n"};
constexpr FileMessages kFareaMessages{
    "\nUnable to open: FAREA.DAT\n\n", "\nDisk read error: FAREA.DAT\n\n",
    "\nDisk read error: FAREA.DAT\n\n", "\nDisk write error: FAREA.DAT\n\n"};

std::string ConferenceFile(int conference, std::string_view extension) {
  return WorkPath(ConferenceFileName(conference, extension));
}

// Outcome of one bisection probe over the open index file.
enum class Probe { kFound, kNotFound, kFailed };

// Bisection over mifile (ascending `number`), probing records into MIDXDATA.
// `last_probed` receives the position of the last record read.
Probe BisectIndex(std::int32_t number, int record_count, int& last_probed) {
  // Records below lo are numbered lower than `number`, those above hi higher. An empty file (hi 0)
  // skips the loop and leaves last_probed as the caller set it.
  int lo = 1;
  int hi = record_count;
  while (hi >= lo) {
    // Halving the distance stays within int, where lo + hi could overflow for very large counts.
    const int mid = lo + (hi - lo) / 2;
    last_probed = mid;
    if (fseeko(mifile, RecordOffset(mid, kMessIdxSize), SEEK_SET) != 0 ||
        fsread(&MIDXDATA, kMessIdxSize, 1, mifile) != 1) {
      return Probe::kFailed;
    }
    // An equal number also moves lo, which does no harm: the test below returns before lo is used
    // again.
    if (number < MIDXDATA.number) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
    if (number == MIDXDATA.number) return Probe::kFound;
  }
  return Probe::kNotFound;
}

}  // namespace

void InitializeOrvLib() {
  read_orvtel_sysobj();

  // Both counts must be known before StartUserFiles, which sizes the supplemental user record from
  // them. The streams are closed and nulled again, so later use needs a fresh open.
  open_mconf();
  NumberOfMessageAreas = mconf_numrecords();
  std::fclose(mcfile);
  mcfile = nullptr;

  open_files();
  NumberOfFileAreas = files_numrecords();
  std::fclose(fafile);
  fafile = nullptr;

  try {
    StartUserFiles();
  } catch (const std::bad_alloc&) {
    orvlib_fatal("\nNot enough memory!\n\n");
  }
}

// ---- SYSDAT1.DAT: opened in place, never created ---------------------------------

namespace {

// `mode`: "rb" to read, "r+b" to write.
std::FILE* OpenSysdat1(const char* mode) {
  const std::string path = MainDirPath("SYSDAT1.DAT");
  // Not OpenOrCreate: a missing system record is fatal, since an empty file in its place could not
  // supply the record.
  std::FILE* stream = fsopen(path.c_str(), mode, dos::kDenyNone);
  if (stream == nullptr) orvlib_fatal(kSysdat1Messages.unable_to_open);
  return stream;
}

}  // namespace

void read_orvtel_sysobj() {
  std::FILE* stream = OpenSysdat1("rb");
  ReadAt(stream, 0, &SYSDATA, kSysRecordSize, kSysdat1Messages);
  std::fclose(stream);
}

void write_orvtel_sysobj() {
  std::FILE* stream = OpenSysdat1("r+b");
  WriteAt(stream, 0, &SYSDATA, kSysRecordSize, kSysdat1Messages);
  // The close is checked here, unlike after a read, because it can be the first to report that
  // written data did not reach the file.
  if (std::fclose(stream) != 0) orvlib_fatal(kSysdat1Messages.write_error);
}

// ---- MCONF.DAT --------------------------------------------------------------------

void open_mconf() { mcfile = OpenOrCreate(WorkPath("MCONF.DAT"), kMconfMessages); }

// Record 3 starts at 2 * kMessConfSize. An n below 1 gives a negative offset and an n past the
// last record a short read; both are fatal.
void read_mconf(int n) {
  ReadAt(mcfile, RecordOffset(n, kMessConfSize), &MCONFDATA, kMessConfSize, kMconfMessages);
}

// An n one above mconf_numrecords() appends, since that record starts where the last whole one
// ends.
void write_mconf(int n) {
  WriteAt(mcfile, RecordOffset(n, kMessConfSize), &MCONFDATA, kMessConfSize, kMconfMessages);
}

int mconf_numrecords() { return CountRecords(mcfile, kMessConfSize); }

// ---- Mnnnn.PTR --------------------------------------------------------------------

void open_mptr(int conference) {
  mpfile = OpenOrCreate(ConferenceFile(conference, "PTR"), kMptrMessages);
}

void read_mptr(int n) {
  ReadAt(mpfile, RecordOffset(n, kMessPtrSize), &MPTRDATA, kMessPtrSize, kMptrMessages);
}

void save_mptr(int n) {
  WriteAt(mpfile, RecordOffset(n, kMessPtrSize), &MPTRDATA, kMessPtrSize, kMptrMessages);
}

int mptr_numrecords() { return CountRecords(mpfile, kMessPtrSize); }

// ---- Mnnnn.IDX --------------------------------------------------------------------

void open_midx(int conference) {
  mifile = OpenOrCreate(ConferenceFile(conference, "IDX"), kMidxMessages);
}

void read_midx(int n) {
  ReadAt(mifile, RecordOffset(n, kMessIdxSize), &MIDXDATA, kMessIdxSize, kMidxMessages);
}

void write_midx(int n) {
  WriteAt(mifile, RecordOffset(n, kMessIdxSize), &MIDXDATA, kMessIdxSize, kMidxMessages);
}

int midx_numrecords() { return CountRecords(mifile, kMessIdxSize); }

int midx_search(std::int32_t number) {
  int last_probed = 0;
  // A failed read, an absent number and an empty file all give -1.
  return BisectIndex(number, midx_numrecords(), last_probed) == Probe::kFound ? last_probed
                                                                              : -1;
}

int midx_getnext(std::int32_t number) {
  const int record_count = midx_numrecords();
  // Without this, last_probed would stay 0 and the scan below would start at a negative offset.
  if (record_count == 0) return -1;
  int last_probed = 0;
  if (BisectIndex(number, record_count, last_probed) == Probe::kFailed) return -1;
  // With ascending numbers, every record before the last probe is lower than `number`, so the scan
  // can start there. For 10, 20, 30, 40 and number 15, bisection probes records 2 and 1; the scan
  // then passes over 10 and returns 2 for 20.
  for (int k = last_probed; k <= record_count; ++k) {
    if (fseeko(mifile, RecordOffset(k, kMessIdxSize), SEEK_SET) != 0 ||
        fsread(&MIDXDATA, kMessIdxSize, 1, mifile) != 1) {
      return -1;
    }
    if (MIDXDATA.number >= number) return k;
  }
  return -1;
}

// ---- FAREA.DAT --------------------------------------------------------------------

void open_files() { fafile = OpenOrCreate(WorkPath("FAREA.DAT"), kFareaMessages); }

void read_files(int n) {
  ReadAt(fafile, RecordOffset(n, kFareaSize), &FAREADATA, kFareaSize, kFareaMessages);
}

// Seeks for itself, so the end position that files_numrecords leaves behind does not matter.
void save_files(int n) {
  WriteAt(fafile, RecordOffset(n, kFareaSize), &FAREADATA, kFareaSize, kFareaMessages);
}

int files_numrecords() { return CountRecords(fafile, kFareaSize); }
