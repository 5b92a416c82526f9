/*
 * Builds a throwaway BBS directory from test descriptions, runs the built orvpack on it through
 * the shell, and reads the resulting files back as records. The constructor assembles each data
 * file in memory and writes it whole, and the destructor deletes the directory. The readers open
 * the files anew on every call, so they show what the last run left behind. They share only the
 * directory path and the conference count, which also sets the layout of USERS.SUP. Conferences
 * and users are numbered from 1, while positions in vectors and files start at 0.
 */
#include "fixture.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "messages/message_base.h"
#include "messages/namekey.h"
#include "records/text.h"

namespace fs = std::filesystem;

// A missing file reads as an empty string, so the record readers return an empty vector for it.
std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies the record's memory image, padding included, so T must be trivially copyable and laid out
// as in the file.
template <typename T>
std::string Bytes(const T& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

template <typename T>
std::vector<T> Records(const std::string& bytes) {
  // The division rounds down, so an incomplete record at the end is dropped. Copying with memcpy
  // avoids reading T through a pointer that may not be aligned for it.
  std::vector<T> records(bytes.size() / sizeof(T));
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(T));
  return records;
}

std::string TextRecordBytes(const std::string& data, std::int16_t method) {
  // Counts the data alone, not the four bytes before it, and must fit 16 bits. "Hello" stores 5
  // and makes a record of 9 bytes.
  const std::uint16_t length = static_cast<std::uint16_t>(data.size());
  std::string bytes(reinterpret_cast<const char*>(&length), 2);
  bytes.append(reinterpret_cast<const char*>(&method), 2);
  return bytes + data;
}

std::string TestInstallation::ConferenceFile(int conference, const char* extension) {
  return msgbase::ConferenceFileName(conference, extension);
}

TestInstallation::TestInstallation(const std::vector<TestConference>& conferences, int users)
    : conferences_(static_cast<int>(conferences.size())) {
  // mkdtemp replaces the X's in place, so it needs a writable string.
  std::string pattern = (fs::temp_directory_path() / "orvpack-test-XXXXXX").string();
  dir_ = mkdtemp(pattern.data());
  fs::create_directories(dir_ + "/MWORK");

  // Value initialization zeroes the fields not set below, which keeps the file's bytes
  // predictable.
  sysdat1 sys{};
  SetTextZeroFilled(sys.bbsname, "Test BBS");
  sys.version_major = 5;
  WriteBytes(dir_ + "/SYSDAT1.DAT", Bytes(sys));
  WriteBytes(Work("FAREA.DAT"), "");

  std::string mconf;
  for (std::size_t c = 0; c < conferences.size(); ++c) {
    const TestConference& conference = conferences[c];
    messconf record{};
    SetTextZeroFilled(record.desc, conference.desc);
    record.days = conference.days;
    record.backup = conference.backup ? 1 : 0;
    // This is the number of messages, even when a test gives them numbers of their own.
    record.highest = static_cast<std::int32_t>(conference.messages.size());
    mconf += Bytes(record);
    // The conference record is already appended here, so a conference without files still holds
    // its place and later ones keep their numbers.
    if (!conference.files) continue;

    std::string headers, indexes, texts;
    for (std::size_t j = 0; j < conference.messages.size(); ++j) {
      const TestMessage& m = conference.messages[j];
      messptr h{};
      SetTextZeroFilled(h.date, m.date);
      SetTextZeroFilled(h.from, "Alice");
      SetTextZeroFilled(h.to, "Bob");
      SetTextZeroFilled(h.subject, "Subject " + std::to_string(j));
      h.deld = m.deleted;
      h.perm = m.perm;
      h.priv = m.priv;
      h.received = m.received;
      h.thread = m.thread;
      h.number = m.number != 0 ? m.number : static_cast<std::int32_t>(j + 1);
      h.origin = m.origin;
      // Must be taken before this message's text is appended, so that it points at the start of
      // its record. Two "Hello" messages get offsets 0 and 9.
      h.offset = static_cast<std::int32_t>(texts.size());
      SetTextZeroFilled(h.attached, m.attached);
      // The index repeats the header's names as keys and its number. index_origin lets a test make
      // the two files disagree about the origin.
      messidx x{msgbase::NameKey("Alice"), msgbase::NameKey("Bob"), h.number,
                m.index_origin.value_or(m.origin)};
      headers += Bytes(h);
      indexes += Bytes(x);
      texts += TextRecordBytes(m.text, m.method);
    }
    const int number = static_cast<int>(c + 1);
    WriteBytes(Work(ConferenceFile(number, "PTR")), headers);
    WriteBytes(Work(ConferenceFile(number, "IDX")), indexes);
    WriteBytes(Work(ConferenceFile(number, "TXT")), texts);
  }
  WriteBytes(Work("MCONF.DAT"), mconf);

  std::string user_bytes, sup_bytes;
  std::vector<userindex> index;
  for (int u = 1; u <= users; ++u) {
    userrec user{};
    const std::string name = "User " + std::to_string(u);
    SetTextZeroFilled(user.username, name);
    user_bytes += Bytes(user);
    index.push_back({msgbase::NameKey(name), static_cast<std::uint16_t>(u)});
    // Entries are grouped by user, one per conference, and LastRead depends on that order. The
    // values 100 + c and u differ by conference and user, so a test can tell whether an entry
    // moved.
    for (int c = 1; c <= conferences_; ++c) {
      messlmr lmr{1, 2, 100 + c, static_cast<std::int16_t>(u)};
      sup_bytes += Bytes(lmr);
    }
  }
  // The index is ordered by name key, not by user number, so each entry carries its user number
  // along.
  std::sort(index.begin(), index.end(),
            [](const userindex& a, const userindex& b) { return a.namecrc < b.namecrc; });
  std::string index_bytes;
  for (const userindex& entry : index) index_bytes += Bytes(entry);
  WriteBytes(Work("USERS.DAT"), user_bytes);
  WriteBytes(Work("USERS.SUP"), sup_bytes);
  WriteBytes(Work("USERS.IDX"), index_bytes);
}

TestInstallation::~TestInstallation() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

// The strings go into the shell command unquoted, so callers quote their own arguments.
// Assignments in env come after the defaults and override them, TZ for example. Output is captured
// beside MWORK, where WorkFiles does not list it.
RunResult TestInstallation::Run(const std::string& args, const std::string& prefix,
                                const std::string& env) const {
  const std::string out = dir_ + "/.out";
  const std::string err = dir_ + "/.err";
  const std::string command = "cd '" + dir_ + "' && env ORVBBS_UI=headless ORVBBS_RETRY_MS=5 TZ=UTC ASAN_OPTIONS=verify_asan_link_order=0 " +
                              env + " " + prefix + " " ORVBBS_BIN "/orvpack " + args + " >'" + out +
                              "' 2>'" + err + "' </dev/null";
  const int raw = std::system(command.c_str());
  RunResult result;
  // system returns a wait status, not an exit code, so it must be unpacked. -1 means that the
  // shell did not exit normally.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadBytes(out);
  result.err = ReadBytes(err);
  fs::remove(out);
  fs::remove(err);
  return result;
}

// Another extension reads any file of the same record layout.
std::vector<messptr> TestInstallation::Headers(int conference, const char* extension) const {
  return Records<messptr>(ReadBytes(Work(ConferenceFile(conference, extension))));
}

std::vector<messidx> TestInstallation::Indexes(int conference, const char* extension) const {
  return Records<messidx>(ReadBytes(Work(ConferenceFile(conference, extension))));
}

messconf TestInstallation::Conference(int conference) const {
  // at throws for a conference number outside the file, 0 included.
  return Records<messconf>(ReadBytes(Work("MCONF.DAT"))).at(static_cast<std::size_t>(conference - 1));
}

std::vector<messlmr> TestInstallation::LastRead(int user) const {
  const std::vector<messlmr> all = Records<messlmr>(ReadBytes(Work("USERS.SUP")));
  // With two conferences, user 3 starts at entry (3 - 1) * 2 = 4. The user must be one that the
  // file holds.
  const auto begin = all.begin() + static_cast<std::ptrdiff_t>((user - 1) * conferences_);
  return {begin, begin + conferences_};
}

// The offset must be the start of a record, as a header from the matching file gives it. The 4
// added to the length covers the length and method words, so the result compares directly with
// TextRecordBytes.
std::string TestInstallation::TextRecord(int conference, std::int32_t offset,
                                         const char* extension) const {
  const std::string bytes = ReadBytes(Work(ConferenceFile(conference, extension)));
  std::uint16_t length = 0;
  std::memcpy(&length, bytes.data() + offset, 2);
  return bytes.substr(static_cast<std::size_t>(offset), std::size_t{length} + 4);
}

std::vector<std::string> TestInstallation::WorkFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ + "/MWORK")) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}
