// UP33TO40 and UP21TO30 recode texts on several threads: every file they
// write, their output and their exit status are the same as with one thread,
// on sample installations of every shape: many tiny conferences, one huge
// one, texts at the 40000-byte limit, and texts a conference must refuse.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "records/records.h"

namespace {

using namespace std::string_literals;
using namespace convert_test;

// Every file under `root`: path relative to it -> contents.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), root).string()] = ReadFile(entry.path());
  }
  return files;
}

// Builds an installation in `dir` (DOS drive C: is `drive_root`).
using Build = std::function<void(const std::string& dir, const std::string& drive_root)>;

void Mksample(const std::string& dir, const std::string& drive_root, const std::string& args) {
  const std::string command = "env ORVBBS_DRIVE_C=" + drive_root + " " + ORVBBS_BIN +
                              "/mksample " + dir + " " + args + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct Outcome {
  RunResult run;
  std::map<std::string, std::string> files;
};

Outcome Convert(const std::string& program, const std::string& name, const Build& build,
                const char* threads) {
  const std::string root = MakeTempDir(name + "_" + threads);
  const std::string dir = root + "/BBS";
  build(dir, root);
  Outcome outcome;
  outcome.run = RunProgram(program, dir, 0,
                           {"ORVBBS_DRIVE_C=" + root, "ORVBBS_THREADS="s + threads});
  outcome.files = Tree(dir);
  std::filesystem::remove_all(root);
  return outcome;
}

// The report without its heading line (which names the run's directory and
// time).
std::string WithoutHeading(const std::string& program, const std::string& out) {
  if (out.rfind(program + " ", 0) != 0) return out;
  const std::size_t end = out.find('\n');
  return end == std::string::npos ? std::string() : out.substr(end + 1);
}

// Runs `program` with one thread and with four on two copies of the same
// installation and expects the same of both; returns the one-thread run.
RunResult ExpectSameWithThreads(const std::string& program, const std::string& name,
                                const Build& build) {
  const Outcome one = Convert(program, name, build, "1");
  const Outcome four = Convert(program, name, build, "4");
  EXPECT_EQ(one.run.status, four.run.status) << name;
  EXPECT_EQ(WithoutHeading(program, one.run.out), WithoutHeading(program, four.run.out)) << name;
  EXPECT_EQ(one.run.err, four.run.err) << name;
  EXPECT_EQ(one.files.size(), four.files.size()) << name;
  for (const auto& [path, bytes] : one.files) {
    // A stopped run's journal names its own temporary files (with its
    // process id); the files it names are compared themselves.
    if (path.ends_with(".JNL")) continue;
    const auto other = four.files.find(path);
    if (other == four.files.end()) {
      ADD_FAILURE() << name << ": " << path << " only with one thread";
    } else {
      EXPECT_TRUE(other->second == bytes) << name << ": " << path << " differs";
    }
  }
  return one.run;
}

// Letters and signs that hardly compress (no NUL among them).
std::string Noise(std::size_t size_bytes, std::uint32_t seed) {
  std::string text(size_bytes, '\0');
  for (char& c : text) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>('!' + (seed >> 16) % 90);
  }
  return text;
}

std::string Word16(std::uint16_t value) { return std::string(reinterpret_cast<const char*>(&value), 2); }

// Appends a message with `text` to a 3.3 conference (its header a copy of
// the conference's last one).
void Append33(const std::string& mwork, int conference, const std::string& text) {
  char name[16];
  std::snprintf(name, sizeof name, "/M%04d.", conference);
  const std::string ptr_path = mwork + name + "PTR";
  const std::string txt_path = mwork + name + "TXT";
  std::string ptr = ReadFile(ptr_path);
  std::string txt = ReadFile(txt_path);
  ASSERT_GE(ptr.size(), sizeof(messptr30));
  messptr30 header{};
  std::memcpy(&header, ptr.data() + ptr.size() - sizeof header, sizeof header);
  header.offset = static_cast<std::int32_t>(txt.size());
  header.number = header.number + 1;
  const std::string stream = Implode(text);
  ASSERT_LE(stream.size(), 65535u);
  WriteFile(ptr_path, ptr + Bytes(header));
  WriteFile(txt_path, txt + Word16(static_cast<std::uint16_t>(stream.size())) + stream);
}

// The text of message `index` (from 0) of a 3.3 conference: its offset in
// the text file.
std::int32_t TextOffset33(const std::string& mwork, const char* ptr_name, std::size_t index) {
  const auto headers = Records<messptr30>(ReadFile(mwork + "/" + ptr_name));
  return headers.at(index).offset;
}

TEST(ConvertersOnThreads, Up33To40ManyTinyConferences) {
  const RunResult run = ExpectSameWithThreads("up33to40", "tiny33", [](auto dir, auto root) {
    Mksample(dir, root, "--release 3.3 --conferences 60 --messages 150 --users 6 --areas 2");
  });
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST(ConvertersOnThreads, Up33To40OneHugeConference) {
  const RunResult run = ExpectSameWithThreads("up33to40", "huge33", [](auto dir, auto root) {
    Mksample(dir, root, "--release 3.3 --conferences 1 --messages 3000 --text-bytes 900");
  });
  EXPECT_EQ(run.status, 0) << run.err;
}

// Around the 39998 bytes a 4.0 text record holds: noise stays plain up to
// the limit, a long compressible text goes in LZSS-coded, and noise one byte
// over the limit makes its conference (the last) refuse.
TEST(ConvertersOnThreads, Up33To40TextsAtTheLimit) {
  const RunResult run = ExpectSameWithThreads("up33to40", "limit33", [](auto dir, auto root) {
    Mksample(dir, root, "--release 3.3 --conferences 3 --messages 80");
    const std::string mwork = dir + "/MWORK";
    Append33(mwork, 1, Noise(39998, 1));
    Append33(mwork, 1, std::string(60000, 'a'));
    Append33(mwork, 1, Noise(39997, 2) + '\0');
    Append33(mwork, 3, Noise(39999, 3));
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Conference 3: message "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(": its text is too long for release 4.0"), std::string::npos)
      << run.err;
}

// A text that does not decode in the middle of a conference, and one cut
// short at the end of the last: the first stops the message base there.
TEST(ConvertersOnThreads, Up33To40DamagedTexts) {
  const RunResult run = ExpectSameWithThreads("up33to40", "damaged33", [](auto dir, auto root) {
    Mksample(dir, root, "--release 3.3 --conferences 5 --messages 600");
    const std::string mwork = dir + "/MWORK";
    std::string txt = ReadFile(mwork + "/M0003.TXT");
    txt[TextOffset33(mwork, "M0003.PTR", 70) + 2] = 7;  // literal mode 7
    WriteFile(mwork + "/M0003.TXT", txt);
    txt = ReadFile(mwork + "/M0005.TXT");
    WriteFile(mwork + "/M0005.TXT", txt.substr(0, txt.size() - 3));
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Conference 3: message 71: its text does not decode"), std::string::npos)
      << run.err;
}

TEST(ConvertersOnThreads, Up33To40TextCutShort) {
  const RunResult run = ExpectSameWithThreads("up33to40", "cut33", [](auto dir, auto root) {
    Mksample(dir, root, "--release 3.3 --conferences 1 --messages 400");
    const std::string txt = ReadFile(dir + "/MWORK/M0001.TXT");
    WriteFile(dir + "/MWORK/M0001.TXT", txt.substr(0, txt.size() - 3));
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("message 400: its text is cut short"), std::string::npos) << run.err;
}

TEST(ConvertersOnThreads, Up21To30EveryShape) {
  const struct {
    const char* name;
    const char* args;
  } shapes[] = {
      {"tiny21", "--release 2.1 --conferences 60 --messages 150 --users 6"},
      {"huge21", "--release 2.1 --conferences 1 --messages 3000 --text-bytes 900"},
  };
  for (const auto& shape : shapes) {
    const RunResult run = ExpectSameWithThreads("up21to30", shape.name, [&](auto dir, auto root) {
      Mksample(dir, root, shape.args);
    });
    EXPECT_EQ(run.status, 0) << shape.name << run.err;
  }
}

// A 2.1 text too long for release 3.0 in the middle of a conference.
TEST(ConvertersOnThreads, Up21To30RefusedText) {
  const RunResult run = ExpectSameWithThreads("up21to30", "refused21", [](auto dir, auto root) {
    Mksample(dir, root, "--release 2.1 --conferences 3 --messages 300");
    const std::string mwork = dir + "/MWORK";
    auto headers = Records<omessptr>(ReadFile(mwork + "/M0003.PTR"));
    std::string txt = ReadFile(mwork + "/M0003.TXT");
    headers.at(40).offset = static_cast<std::int32_t>(txt.size());
    WriteFile(mwork + "/M0003.TXT", txt + Noise(40000, 4) + "\0\0"s);
    std::string ptr;
    for (const omessptr& header : headers) ptr += Bytes(header);
    WriteFile(mwork + "/M0003.PTR", ptr);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Conference 3: message 41: its text is too long for release 3.0"),
            std::string::npos)
      << run.err;
}

}  // namespace
