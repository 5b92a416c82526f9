/*
 * The repairs ask the report what is wanted, hold the files involved in a RepairBatch, build new
 * versions from the held contents and commit them together. RewriteRecords is the shared path for
 * files of fixed-size records, while the indexes and USERS.SUP have builders of their own. No live
 * file is edited in place, so a step that fails reports NotFixed and drops the batch. Fixed is
 * reported after Commit has succeeded, under the same repair name that Wants was asked about.
 */
#include "repairs.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "check_files.h"
#include "conference_check.h"
#include "dos/interruption.h"
#include "messages/namekey.h"
#include "records/records.h"
#include "records/text.h"
#include "repair_batch.h"
#include "supplement_layout.h"
#include "user_check.h"

namespace {

using RecordEdit = std::function<void(std::int64_t n, char* record)>;

// Why bytes cannot be moved to the side file of `file`.
std::string SideTaken(const CheckedFile& file) {
  return SideFile(file).label() + " already holds other bytes; move it away first";
}

// The bytes [offset, offset + length) of a file read through `reader`.
bool ReadRange(WindowReader& reader, std::int64_t offset, std::int64_t length, std::string& bytes) {
  bytes.clear();
  while (length > 0) {
    // Pieces of at most 65536 bytes keep the reader from having to present a long range at once:
    // 150000 bytes are read as two full pieces and one of 18928. A length of zero reads nothing
    // and succeeds with `bytes` empty.
    const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(length, 1 << 16));
    const char* data = reader.At(offset, piece);
    if (data == nullptr) return false;
    bytes.append(data, piece);
    offset += static_cast<std::int64_t>(piece);
    length -= static_cast<std::int64_t>(piece);
  }
  return true;
}

// Writes the whole records of `file` (each through `edit` when given) as
// the new version of `target`; with `move_tail` the partial trailing record
// goes to the side file. False with `error` set on failure.
bool RewriteRecords(RepairBatch& batch, ByteSource& file, const CheckedFile& target,
                    std::size_t record_bytes, bool move_tail, const RecordEdit& edit,
                    std::string& error) {
  const auto size = static_cast<std::int64_t>(record_bytes);
  // The division rounds down, so a partial record at the end is not counted: 1030 bytes in records
  // of 100 are 10 records, with a tail of 30 bytes that starts at offset 1000.
  const std::int64_t records = file.size_bytes() / size;
  WindowReader reader(file);
  if (move_tail && file.size_bytes() % size != 0) {
    std::string tail;
    if (!ReadRange(reader, records * size, file.size_bytes() % size, tail)) {
      error = "it could not be read";
      return false;
    }
    // The side file comes before the new version is begun. If its name is taken by other bytes,
    // the repair ends here and the tail is still in its file.
    if (!batch.AddSideFile(target, tail)) {
      error = SideTaken(target);
      return false;
    }
  }
  dos::FileReplacement* replacement = batch.Replace(target);
  if (replacement == nullptr) {
    error = "its new version could not be created";
    return false;
  }
  std::vector<char> record(record_bytes);
  for (std::int64_t n = 1; n <= records; ++n) {
    const char* bytes = reader.At((n - 1) * size, record_bytes);
    if (bytes == nullptr) {
      error = "it could not be read";
      return false;
    }
    // The reader's bytes are read-only, so `edit` works on this copy. Its n counts from 1, as
    // conferences are numbered, while the file offset uses n - 1.
    std::memcpy(record.data(), bytes, record_bytes);
    if (edit) edit(n, record.data());
    replacement->WriteBytes(record.data(), record_bytes);
  }
  return true;
}

std::string InUse() { return "it is in use by a node"; }

std::string TailMoved(const CheckedFile& file, std::int64_t tail_bytes) {
  return "moved the partial record (" + std::to_string(tail_bytes) + " bytes) to " +
         SideFile(file).label();
}

// USERS.SUP's new version in the current layout.
struct NewSupplement {
  std::string bytes;
  std::string side;  // bytes that leave it for the side file
  std::string what;  // what was done, for the report
};

// Lays out the records of another layout anew, completes a last record cut
// short with zero entries or moves the bytes beyond the last record out, and
// lowers every last-read pointer above its conference's highest message. A
// size no layout explains is left alone: where its records lie is unknown.
// `side_label` names the side file in what it says.
bool LayOutSupplement(ByteSource& sup, const std::string& side_label, std::int64_t users,
                      SupplementLayout current, const std::vector<std::int64_t>& highest,
                      NewSupplement& result, std::string& error) {
  const std::int64_t size = sup.size_bytes();
  const std::int64_t record_bytes = current.RecordBytes();
  // The size for one record per user in the current layout. The cases below bring `bytes` to this
  // length or return, and the pass over the last-read pointers relies on that to find its entries.
  const std::int64_t expected = users * record_bytes;
  const SupplementFinding shape = FindSupplementLayout(size, users, current);
  WindowReader reader(sup);
  std::string& bytes = result.bytes;
  switch (shape.shape) {
    case SupplementShape::kUnexplained:
      error = "no layout with one of the counts of MCONF.DAT and FAREA.DAT changed explains its "
              "size of " + std::to_string(size) + " bytes; it is left as it is";
      return false;
    case SupplementShape::kOtherLayout: {
      const std::int64_t old_bytes = shape.found.RecordBytes();
      bytes.reserve(static_cast<std::size_t>(expected));
      std::string record;
      for (std::int64_t user = 0; user < users; ++user) {
        // Records are read at the old record length and appended in the new layout, one user after
        // the other. The same result.side is passed for all users, so what leaves their records is
        // gathered for a single side file.
        if (!ReadRange(reader, user * old_bytes, old_bytes, record)) {
          error = "it could not be read";
          return false;
        }
        bytes += Relayout(record, shape.found, current, result.side);
      }
      result.what = "laid out each user's record for " + LayoutText(current) + " (it was for " +
                    LayoutText(shape.found) + ")" + RelayoutDetail(shape.found, current);
      break;
    }
    // A file of the right size still gets here when its last-read pointers need lowering. Its
    // bytes are taken over unchanged, and result.what stays empty until the end of the function.
    case SupplementShape::kSound:
      if (!ReadRange(reader, 0, size, bytes)) {
        error = "it could not be read";
        return false;
      }
      break;
    case SupplementShape::kShortLast: {
      // An entry cut short leaves whole, to start at zero like the missing
      // ones: completed with zeros, its bytes would read as another value.
      const PartialEntry partial = FindPartialEntry(size, current);
      // With 10 users of 100 bytes, a size of 994 and 2 bytes of a cut entry, 992 bytes are kept,
      // the 2 go to the side file and 8 zero bytes bring the file to 1000. When the cut falls
      // between two entries, partial.bytes is 0, the second read yields nothing and no side file
      // is needed.
      const std::int64_t kept = size - partial.bytes;
      if (!ReadRange(reader, 0, kept, bytes) ||
          !ReadRange(reader, kept, partial.bytes, result.side)) {
        error = "it could not be read";
        return false;
      }
      bytes.resize(static_cast<std::size_t>(expected), '\0');
      result.what = "brought to " + std::to_string(expected) + " bytes (" +
                    std::to_string(expected - kept) + " zero bytes added" +
                    (partial.bytes == 0
                         ? std::string()
                         : "; " + partial.what + " moved to " + side_label) +
                    ")";
      break;
    }
    case SupplementShape::kSurplus:
      // What lies within the expected size stays where it is. With 10 users of 100 bytes and a
      // size of 1250, the last 250 bytes are moved out.
      if (!ReadRange(reader, 0, expected, bytes) ||
          !ReadRange(reader, expected, size - expected, result.side)) {
        error = "it could not be read";
        return false;
      }
      result.what = "brought to " + std::to_string(expected) + " bytes (the surplus " +
                    std::to_string(size - expected) + " bytes moved to " + side_label + ")";
      break;
  }
  std::int64_t lowered = 0;
  for (std::int64_t user = 0; user < users; ++user) {
    // A user's record begins with its last-read entries in conference order, so an entry's place
    // follows from the user and conference alone. `highest` is indexed from 0 and must hold a
    // value for each conference of the current layout.
    for (std::int64_t c = 0; c < current.conferences; ++c) {
      char* at = bytes.data() + user * record_bytes + c * static_cast<std::int64_t>(kMessLmrSize);
      messlmr entry;
      // Copied out and back, because an address inside a string of bytes need not be aligned for a
      // messlmr.
      std::memcpy(&entry, at, sizeof entry);
      // Pointers are lowered and not raised: with a highest message of 100, a pointer of 120
      // becomes 100, while 80 and 100 stay. A highest of 0, for a conference without messages,
      // takes a positive pointer to 0.
      if (entry.lmsgread <= highest[static_cast<std::size_t>(c)]) continue;
      entry.lmsgread = static_cast<std::int32_t>(highest[static_cast<std::size_t>(c)]);
      std::memcpy(at, &entry, sizeof entry);
      ++lowered;
    }
  }
  if (lowered > 0) {
    // The count is joined to what the layout step said, so one report line can cover both changes.
    result.what += std::string(result.what.empty() ? "" : "; ") + "lowered " +
                   std::to_string(lowered) +
                   (lowered == 1 ? " last-read pointer" : " last-read pointers") +
                   " to the conference's highest message";
  }
  return true;
}

// The repairs of the user files, each adding its file's new version to one
// batch; a repair that cannot be prepared says which file and why.
struct NotPrepared {
  std::string label;
  std::string why;
};

// USERS.DAT's whole records, its partial trailing record to the side file.
bool MoveUsersTail(RepairBatch& batch, SharedFile& users, const CheckedFile& users_file,
                   NotPrepared& failure) {
  // Set before the work starts, so that a failure names its file; RewriteRecords fills in the
  // reason alone.
  failure.label = users_file.label();
  return RewriteRecords(batch, users, users_file, kUserSize, true, {}, failure.why);
}

// Reads the keys of names and aliases together, so that rebuilding both indexes takes one reading
// of USERS.DAT.
bool ReadKeys(SharedFile& users, const CheckedFile& users_file, std::int64_t count,
              UserKeys& keys, NotPrepared& failure) {
  if (ReadUserKeys(users, count, keys) == ReadOutcome::kOk) return true;
  failure = {users_file.label(), "it could not be read"};
  return false;
}

// USERS.IDX or ALIAS.IDX (`index_file`) rebuilt from the keys of the users'
// names or aliases.
bool RebuildNameIndex(RepairBatch& batch, const CheckedFile& index_file,
                      const std::vector<std::uint32_t>& keys, NotPrepared& failure) {
  failure.label = index_file.label();
  // NameIndex gives nothing when there are more users than an entry can number. That is settled
  // before Replace, so no new version is begun for an index that cannot be built.
  const auto index = msgbase::NameIndex(keys);
  if (!index) {
    failure.why = "USERS.DAT has " + std::to_string(keys.size()) +
                  " users, more than an index entry can number (" +
                  std::to_string(msgbase::kMaxIndexedUsers) + ")";
    return false;
  }
  dos::FileReplacement* replacement = batch.Replace(index_file);
  if (replacement == nullptr) {
    failure.why = "its new version could not be created";
    return false;
  }
  for (const userindex& entry : *index) replacement->WriteBytes(&entry, sizeof entry);
  return true;
}

// USERS.SUP in the current layout for `users` users (LayOutSupplement), the
// bytes that leave it to the side file; `done` says what was done.
bool RepairSupplement(RepairBatch& batch, SharedFile& sup, const CheckedFile& sup_file,
                      std::int64_t users, SupplementLayout current,
                      const std::vector<std::int64_t>& highest, std::string& done,
                      NotPrepared& failure) {
  failure.label = sup_file.label();
  NewSupplement laid_out;
  if (!LayOutSupplement(sup, SideFile(sup_file).label(), users, current, highest, laid_out,
                        failure.why)) {
    return false;
  }
  // When nothing leaves the file no side file is asked for, so one that an earlier repair left
  // with other bytes does not block this repair.
  if (!laid_out.side.empty() && !batch.AddSideFile(sup_file, laid_out.side)) {
    failure.why = SideTaken(sup_file);
    return false;
  }
  dos::FileReplacement* replacement = batch.Replace(sup_file);
  if (replacement == nullptr) {
    failure.why = "its new version could not be created";
    return false;
  }
  replacement->WriteBytes(laid_out.bytes.data(), laid_out.bytes.size());
  done = laid_out.what;
  return true;
}

}  // namespace

namespace {

void RepairConference(const installation::Installation& installation, std::int64_t conference,
                      Report& report) {
  const CheckedFile ptr = WorkFile(installation, msgbase::ConferenceFileName(conference, "PTR"));
  const CheckedFile idx = WorkFile(installation, msgbase::ConferenceFileName(conference, "IDX"));
  // The names from TailRepair and IndexRepair tie the request here to the Fixed calls at the end;
  // both places have to build them the same way.
  const bool move_tail = report.Wants(TailRepair(ptr.label()));
  const bool rebuild_index = report.Wants(IndexRepair(conference));
  if (!move_tail && !rebuild_index) return;

  RepairBatch batch(installation);
  SharedFile* const headers = batch.Hold(ptr);
  // Both files are held even when one repair is wanted, so that no node changes headers or index
  // in the meantime. A missing index passes this test, since Hold returns null for a file it
  // cannot open and not for one that is absent; the index can then be built from nothing.
  if (headers == nullptr || batch.Hold(idx) == nullptr) {
    report.NotFixed(ptr.label(), InUse());
    return;
  }
  std::string error;
  // Measured on the held file, which still has its tail; the size is needed for the report after
  // the commit.
  const std::int64_t tail = headers->size_bytes() % static_cast<std::int64_t>(kMessPtrSize);
  if (move_tail && !RewriteRecords(batch, *headers, ptr, kMessPtrSize, true, {}, error)) {
    report.NotFixed(ptr.label(), error);
    return;
  }
  if (rebuild_index) {
    dos::FileReplacement* replacement = batch.Replace(idx);
    if (replacement == nullptr) {
      report.NotFixed(idx.label(), "its new version could not be created");
      return;
    }
    // The headers come from the held file, because their new version is not in place before
    // Commit. Rounding down leaves out a partial record, so 12 whole headers and a partial one
    // give 12 index entries, the same number that the rewritten header file has.
    WindowReader reader(*headers);
    const std::int64_t records = headers->size_bytes() / static_cast<std::int64_t>(kMessPtrSize);
    for (std::int64_t k = 1; k <= records; ++k) {
      const char* bytes = reader.At((k - 1) * static_cast<std::int64_t>(kMessPtrSize), kMessPtrSize);
      if (bytes == nullptr) {
        report.NotFixed(idx.label(), ptr.name() + " could not be read");
        return;
      }
      messptr header;
      std::memcpy(&header, bytes, sizeof header);
      // No header is skipped, so entry k of the index belongs to header k. The names go in as
      // keys, while number and origin are copied from the header.
      const messidx entry{msgbase::NameKey(TextOf(header.from)),
                          msgbase::NameKey(TextOf(header.to)), header.number, header.origin};
      replacement->WriteBytes(&entry, sizeof entry);
    }
  }
  // Headers and index share one commit, so neither is reported as fixed when it fails.
  if (!batch.Commit(report, error)) {
    report.NotFixed(ptr.label(), error);
    return;
  }
  if (move_tail) report.Fixed(TailRepair(ptr.label()), ptr.label(), TailMoved(ptr, tail));
  if (rebuild_index) {
    report.Fixed(IndexRepair(conference), idx.label(), "rebuilt from " + ptr.name());
  }
}

}  // namespace

void RepairConferences(const installation::Installation& installation,
                       std::int64_t first, std::int64_t last, Report& report) {
  // The signal is looked at before each conference, so an interruption falls between two batches
  // and the conferences after it stay as they are. Both ends of the range are included; with no
  // conferences the caller passes 1 and 0, and the loop does not run.
  for (std::int64_t c = first; c <= last && dos::InterruptionSignal() == 0; ++c) {
    RepairConference(installation, c, report);
  }
}

void RepairConferenceFile(const installation::Installation& installation,
                          const std::vector<std::int64_t>& largest, Report& report) {
  const CheckedFile mconf = WorkFile(installation, "MCONF.DAT");
  const std::string& label = mconf.label();
  const bool move_tail = report.Wants(TailRepair(label));
  std::vector<std::int64_t> raise;
  // Conference c has its value at largest[c - 1]. Counting upwards leaves `raise` sorted, which
  // the binary search below depends on.
  for (std::size_t c = 1; c <= largest.size(); ++c) {
    if (report.Wants(HighestRepair(static_cast<std::int64_t>(c)))) raise.push_back(static_cast<std::int64_t>(c));
  }
  if (!move_tail && raise.empty()) return;

  RepairBatch batch(installation);
  SharedFile* const file = batch.Hold(mconf);
  if (file == nullptr) {
    report.NotFixed(label, InUse());
    return;
  }
  const std::int64_t tail = file->size_bytes() % static_cast<std::int64_t>(kMessConfSize);
  const RecordEdit raise_highest = [&](std::int64_t n, char* bytes) {
    // The edit is called for all records of the file; those not in `raise` are written back byte
    // for byte.
    if (!std::binary_search(raise.begin(), raise.end(), n)) return;
    messconf record;
    std::memcpy(&record, bytes, sizeof record);
    const std::int32_t highest = record.highest;  // a packed field: copied, not referenced
    // Taking the larger value means that this cannot lower a record: with a largest number of 57,
    // a stored 40 becomes 57 and a stored 60 stays.
    record.highest = std::max(highest, static_cast<std::int32_t>(largest[static_cast<std::size_t>(n - 1)]));
    std::memcpy(bytes, &record, sizeof record);
  };
  std::string error;
  // A failure while preparing and one while committing end the same way: `error` holds the reason,
  // and none of the wanted repairs is reported as fixed.
  if (!RewriteRecords(batch, *file, mconf, kMessConfSize, move_tail, raise_highest, error) ||
      !batch.Commit(report, error)) {
    report.NotFixed(label, error);
    return;
  }
  if (move_tail) report.Fixed(TailRepair(label), label, TailMoved(mconf, tail));
  for (const std::int64_t c : raise) {
    report.Fixed(HighestRepair(c), label,
                 "raised highest of conference " + std::to_string(c) + " to " +
                     std::to_string(largest[static_cast<std::size_t>(c - 1)]));
  }
}

void RepairUserFiles(const installation::Installation& installation,
                     std::int64_t conferences, std::int64_t areas,
                     const std::vector<std::int64_t>& highest, Report& report) {
  const CheckedFile users_file = WorkFile(installation, "USERS.DAT");
  const CheckedFile sup_file = WorkFile(installation, "USERS.SUP");
  const CheckedFile users_index_file = WorkFile(installation, "USERS.IDX");
  const CheckedFile alias_index_file = WorkFile(installation, "ALIAS.IDX");
  const std::string& users_label = users_file.label();
  const bool move_tail = report.Wants(TailRepair(users_label));
  const bool users_index = report.Wants(kUsersIndexRepair);
  const bool alias_index = report.Wants(kAliasIndexRepair);
  const bool supplement = report.Wants(kSupplementRepair);
  if (!move_tail && !users_index && !alias_index && !supplement) return;

  // The four files are held and replaced together: the indexes and
  // USERS.SUP are built for the users USERS.DAT holds.
  RepairBatch batch(installation);
  SharedFile* const users = batch.Hold(users_file);
  SharedFile* const sup = batch.Hold(sup_file);
  if (users == nullptr || sup == nullptr || batch.Hold(users_index_file) == nullptr ||
      batch.Hold(alias_index_file) == nullptr) {
    report.NotFixed(users_label, InUse());
    return;
  }
  const std::int64_t tail = users->size_bytes() % static_cast<std::int64_t>(kUserSize);
  // Rounded down, this is the number of users that remain once the partial record is moved out.
  // With 50 whole records and a partial one, the indexes and USERS.SUP are made for 50 users and
  // so agree with the USERS.DAT of the same commit.
  const std::int64_t count = users->size_bytes() / static_cast<std::int64_t>(kUserSize);
  UserKeys keys;
  std::string supplement_done;
  NotPrepared failure;
  // Each line reads as "not wanted, or prepared". The chain stops at the first failure, so
  // `failure` describes that one, and the keys are read before either index is built from them.
  // New versions already begun for earlier files are not committed then, so a fault in USERS.SUP
  // also holds back the indexes.
  const bool prepared =
      (!move_tail || MoveUsersTail(batch, *users, users_file, failure)) &&
      (!(users_index || alias_index) || ReadKeys(*users, users_file, count, keys, failure)) &&
      (!users_index || RebuildNameIndex(batch, users_index_file, keys.name, failure)) &&
      (!alias_index || RebuildNameIndex(batch, alias_index_file, keys.alias, failure)) &&
      (!supplement || RepairSupplement(batch, *sup, sup_file, count, {conferences, areas},
                                       highest, supplement_done, failure));
  if (!prepared) {
    report.NotFixed(failure.label, failure.why);
    return;
  }
  std::string error;
  // A failed commit concerns the whole batch, not one repair, and is reported once under
  // USERS.DAT.
  if (!batch.Commit(report, error)) {
    report.NotFixed(users_label, error);
    return;
  }
  if (move_tail) report.Fixed(TailRepair(users_label), users_label, TailMoved(users_file, tail));
  const std::string rebuilt = "rebuilt from " + users_file.name();
  if (users_index) report.Fixed(kUsersIndexRepair, users_index_file.label(), rebuilt);
  if (alias_index) report.Fixed(kAliasIndexRepair, alias_index_file.label(), rebuilt);
  if (supplement) report.Fixed(kSupplementRepair, sup_file.label(), supplement_done);
}

void RepairRecordFileTail(const installation::Installation& installation,
                          const CheckedFile& target, std::size_t record_bytes, Report& report) {
  const std::string& label = target.label();
  if (!report.Wants(TailRepair(label))) return;
  RepairBatch batch(installation);
  SharedFile* const file = batch.Hold(target);
  if (file == nullptr) {
    report.NotFixed(label, InUse());
    return;
  }
  // Taken from the held file before the commit, while the tail is still part of it.
  const std::int64_t tail = file->size_bytes() % static_cast<std::int64_t>(record_bytes);
  std::string error;
  // With no edit given, the whole records are copied unchanged and the new version differs from
  // the old one by the missing tail.
  if (!RewriteRecords(batch, *file, target, record_bytes, true, {}, error) ||
      !batch.Commit(report, error)) {
    report.NotFixed(label, error);
    return;
  }
  report.Fixed(TailRepair(label), label, TailMoved(target, tail));
}
