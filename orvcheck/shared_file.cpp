/*
 * Turns the shared reader's errors and statuses into the few outcomes the checks tell apart,
 * keeping a file that is busy separate from one that cannot be read.
 */
#include "shared_file.h"

OpenOutcome SharedFile::Open(const std::string& dos_path, int share) {
  const dos::Attempted opened = reader_.Open(dos_path, share, dos::kBriefAttempts);
  switch (opened.error) {
    case dos::Error::kNone:
      return OpenOutcome::kOpened;
    case dos::Error::kNotFound:
      return OpenOutcome::kMissing;
    case dos::Error::kAccessDenied:
      // Only a denial marked `held` counts as in use; any other is unreadable.
      return opened.held ? OpenOutcome::kInUse : OpenOutcome::kUnreadable;
    default:
      return OpenOutcome::kUnreadable;
  }
}

ReadOutcome SharedFile::Read(std::int64_t offset, std::size_t length, char* out) {
  switch (reader_.ReadAt(offset, out, length)) {
    case dos::ReadStatus::kOk:
      return ReadOutcome::kOk;
    case dos::ReadStatus::kInUse:
      return ReadOutcome::kInUse;
    case dos::ReadStatus::kFailed:
      break;
  }
  return ReadOutcome::kFailed;
}
