/*
 * Works in two passes over the conference's PTR file: an unlocked search through HeaderReader
 * gives the record's position, then the file is opened again for update and that one record is
 * locked, read afresh and rewritten if its flag differs. The position is only a hint until the
 * number is checked under the lock. The result starts as kFailed, so failing paths set just the
 * error text.
 */
#include "flag_changer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "dos/dos.h"
#include "dos/shared_stream.h"
#include "message_base_reader.h"
#include "messages/message_base.h"

FlagResult SetDeletedFlag(const installation::Installation& installation, std::int64_t conference, std::int32_t number, bool deleted) {
  FlagResult result;
  const std::string name = msgbase::ConferenceFileName(conference, "PTR");
  const std::string no_message =
      "conference " + std::to_string(conference) + " has no message " + std::to_string(number);
  std::optional<std::int64_t> k;
  {
    HeaderReader headers;
    switch (headers.Open(installation, conference)) {
      case Opened::kOk:
        break;
      // A conference with no such file is reported like one that lacks the message.
      case Opened::kMissing:
        result.error = no_message;
        return result;
      case Opened::kFailed:
        result.error = WorkLabel(name) + " cannot be opened (" + std::strerror(errno) + ")";
        return result;
    }
    k = headers.Find(number);
    if (!k) {
      // An empty result from Find covers both a read error and a plain miss; failed() tells them
      // apart.
      result.error = headers.failed() ? WorkLabel(name) + " cannot be read" : no_message;
      return result;
    }
  }
  std::FILE* file = dos::fsopen(installation.WorkFile(name).c_str(), "r+b", dos::kDenyNone);
  if (file == nullptr) {
    result.error = WorkLabel(name) + " cannot be opened for writing (" + std::strerror(errno) + ")";
    return result;
  }
  // Find counts records from one, so record 3 starts at 2 * kMessPtrSize.
  const std::int64_t offset = (*k - 1) * static_cast<std::int64_t>(kMessPtrSize);
  {
    // The block ends the lock before fclose, while its stream is still open.
    dos::FsRangeLock record(file, static_cast<std::uint32_t>(offset), kMessPtrSize);
    messptr header{};
    if (!record.locked() || fseeko(file, offset, SEEK_SET) != 0 ||
        dos::fsread(&header, kMessPtrSize, 1, file) != 1) {
      result.error = "the header of message " + std::to_string(number) + " in " + WorkLabel(name) +
                     " cannot be read (in use by another program?)";
    } else if (header.number != number) {
      // A pack renumbered or moved it between the search and the lock.
      result.error = "message " + std::to_string(number) + " moved in " + WorkLabel(name) +
                     " while it was looked for; try again";
    } else if ((header.deld != 0) == deleted) {
      // Any nonzero deld counts as deleted.
      result.outcome = FlagOutcome::kAlready;
    } else {
      header.deld = deleted ? 1 : 0;
      // The read moved the position past the record, so without seeking back the write would land
      // on the next header.
      if (fseeko(file, offset, SEEK_SET) == 0 &&
          dos::fswrite(&header, kMessPtrSize, 1, file) == 1 && ::fsync(fileno(file)) == 0) {
        result.outcome = FlagOutcome::kChanged;
      } else {
        result.error = "the header of message " + std::to_string(number) + " in " +
                       WorkLabel(name) + " cannot be written (" + std::strerror(errno) + ")";
      }
    }
  }
  std::fclose(file);
  return result;
}
