// USERS.SUP as a pack uses it: held open for update, deny-none, for the whole
// run, with the layout its records had when the run started. A user's record
// holds one 10-byte entry per conference of MCONF.DAT (the last-read pointer
// among its fields) and one word per file area of FAREA.DAT, so it is
// conferences x 10 + areas x 2 bytes long; user n's record lies at
// (n - 1) x that length.
#pragma once

#include <cstdint>
#include <cstdio>

namespace installation {
class Installation;
}

class SupplementalFile {
 public:
  // Counts the whole records of MCONF.DAT, FAREA.DAT and USERS.DAT in the
  // installation's MWORK and opens USERS.SUP. Ends the program with "Unable
  // to open: NAME" when one of them is not there as a file or USERS.SUP
  // cannot be opened for update; creates nothing. The installation must
  // outlive the file.
  static SupplementalFile Open(const installation::Installation& installation);

  SupplementalFile(const SupplementalFile&) = delete;
  SupplementalFile& operator=(const SupplementalFile&) = delete;
  ~SupplementalFile();  // closes USERS.SUP

  // Whose USERS.SUP it is (and so whose last-read list).
  const installation::Installation& installation() const { return installation_; }
  std::FILE* stream() const { return stream_; }
  std::int64_t conferences() const { return conferences_; }
  std::int64_t users() const { return users_; }
  std::int64_t record_bytes() const { return record_bytes_; }

 private:
  SupplementalFile(const installation::Installation& installation, std::FILE* stream,
                   std::int64_t conferences, std::int64_t users, std::int64_t record_bytes);

  const installation::Installation& installation_;
  std::FILE* stream_;
  std::int64_t conferences_;
  std::int64_t users_;
  std::int64_t record_bytes_;
};
