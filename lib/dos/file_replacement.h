// Replacing a file whole: the one way every program writes a new version of
// a file that readers (the BBS, a later run) must see complete or not at all.
//
// The new version is written beside the target under a temporary name of
// the form ".NAME.<pid>.<n>.tmp" (NAME the target's name, pid the writing
// process, n a counter that makes the name unique), created exclusively.
// Every write is checked; the first failure is kept. Commit flushes the new
// file, forces it to the disk (fsync), renames it over the target in one
// step and forces the directory entry to the disk (fsync of the directory).
// Until Commit succeeds the target keeps its old content (or stays absent);
// a replacement dropped or abandoned before that removes its temporary file.
// A process killed before Commit leaves the temporary file behind: a later
// run removes it with RemoveStaleTemporaries, which knows the pattern and
// checks that the process that made it is gone.
//
// Paths are host paths (see ResolvePath in dos.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_ownership.h"

namespace dos {

// A new binary version of one file. See the header comment.
class FileReplacement {
 public:
  FileReplacement();
  ~FileReplacement();  // abandons an uncommitted new version
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts a new version of `host_path`. The new file takes the owner,
  // group and permission bits of `model` when given (the file it copies),
  // else of the file it replaces, else of its directory's files (see
  // file_ownership.h). False, with ErrorText set, when the temporary file
  // cannot be created.
  bool Create(const std::string& host_path,
              const std::optional<FileOwnership>& model = std::nullopt);
  // Appends bytes exactly as given.
  void WriteBytes(const void* data, std::size_t size_bytes);
  // Writes at an absolute offset of the new file (room reserved earlier,
  // such as a table filled in last); the append position stays.
  void WriteBytesAt(std::int64_t offset, const void* data, std::size_t size_bytes);
  // Bytes appended so far: the offset of the next appended byte.
  std::int64_t Position() const { return position_; }
  // True once a write has failed; Commit will then fail too.
  bool Failed() const { return failed_; }

  // Writes out and closes the new version without waiting for the disk (its
  // write-back is started), for callers that replace many files: a journal
  // (dos/journal.h) that names the prepared files syncs and puts them in
  // place; or SyncFileSystem covers every prepared file in one pass, then
  // each Commit only renames, and one SyncDirectory per directory after the
  // last Commit makes the new names durable. False when a write failed.
  bool Prepare();
  // Puts the new version in place: flush, fsync, rename over the target,
  // fsync of the directory (the last two syncs are the caller's after
  // Prepare). With `backup_host_path`, the previous target is kept under
  // that name (an older file of that name is deleted): the single-file case
  // of the journal (dos/journal.h). False, with the target and its previous
  // version where they were and the temporary file removed, when a write, a
  // sync or a rename failed.
  bool Commit(const std::string& backup_host_path = {});
  // Removes the temporary file; the target stays as it is.
  void Abandon();
  // Forgets a prepared new version without removing its temporary file: a
  // journal that names it puts it in place, in this run or the next.
  void Release();

  // What made Create, a write or Commit fail ("No space left on device").
  const std::string& ErrorText() const { return error_text_; }
  // The temporary file's host path while a new version is being written.
  const std::string& TemporaryPath() const { return temp_; }

 protected:
  // Room for `size_bytes` more bytes in the buffer, flushing it when full;
  // nullptr when no new version is open or a write has failed.
  char* Reserve(std::size_t size_bytes);
  void Advance(std::size_t size_bytes) { used_ += size_bytes; position_ += size_bytes; }

 private:
  void Flush();
  void Fail(int error_number);

  bool prepared_ = false;  // written out and closed; the caller syncs
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;  // while a new version is open
  std::size_t used_ = 0;            // bytes waiting in buffer_
  std::int64_t position_ = 0;       // bytes appended to the new version
  bool failed_ = false;
  std::string error_text_;
};

// Deletes a file; true when it is gone (or was never there). A program may
// give its own (one that frees the space on another thread).
using FileRemover = std::function<bool(const std::string& host_path)>;

// Deletes the host file `host_path` with `remover` (unlink when none is
// given); true when it is gone or was never there. Every deletion in a
// directory the programs look names up in goes through here, so that the
// directory's kept listing (case-insensitive lookups) stays valid instead of
// being read again.
bool RemoveFile(const std::string& host_path, const FileRemover& remover = {});

// Forces a file's data to the disk (fsync). False when it fails.
bool SyncFile(const std::string& host_path);

// Starts writing the open file's data to the disk without waiting for it, so
// that the fsync that follows finds it written: several files written this
// way before each is synced cost the file system one commit, not one each.
void StartWriteBack(int fd);

// Forces the entries of host directory `host_dir` (creations, renames,
// deletions) to the disk. False when it fails.
bool SyncDirectory(const std::string& host_dir);

// Makes everything written to the file system that holds `host_path`
// durable (syncfs): one pass for many prepared files. False when it fails.
bool SyncFileSystem(const std::string& host_path);

// The temporary name of this process for a new version of the host file
// `target_host_path`, beside it: ".NAME.<pid>.<counter>.tmp".
std::string TemporaryPathFor(const std::string& target_host_path, int counter = 0);

// The process id in `entry_name` when it is a replacement's temporary name
// (".NAME.<pid>.<n>.tmp"), for target `target_name` when that is given
// (compared ignoring case, as DOS names are); nothing otherwise.
std::optional<pid_t> TemporaryNameOwner(std::string_view entry_name,
                                        std::string_view target_name = {});

// The names in host directory `host_dir` of the temporary files that killed
// runs left: names of the replacement pattern (for `target_name` only, when
// given) whose process no longer exists, in directory order, but for the new
// files a journal in that directory names (dos/journal.h): whatever program
// looks, those wait for the next run of the program whose journal it is.
std::vector<std::string> StaleTemporaries(const std::string& host_dir,
                                          std::string_view target_name = {});

// Removes from host directory `host_dir` the temporary files that killed
// runs left: only names of the replacement pattern (for `target_name` only,
// when given) whose process no longer exists. A temporary file of a running
// process, this one included, stays. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& host_dir, std::string_view target_name = {});

}  // namespace dos
