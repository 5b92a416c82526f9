// orvmsg run headless on mksample installations: what each command shows,
// and that a post, a delete and an undelete change exactly what they should
// beside other programs (or nothing at all).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "dos/dos.h"
#include "dos/run_lock.h"
#include "dos/shared_stream.h"
#include "messages/post_journal.h"
#include "orvcheck/installation.h"
#include "records/records.h"

namespace {

namespace fs = std::filesystem;

// Runs the orvmsg program on a generated installation and checks its exit status, its two output
// streams and the bytes it leaves in MWORK. The test framework builds a new fixture for each test,
// so damage done to the files in one test does not reach the next. A typical test takes a snapshot
// with Base(), runs a command through Msg() and compares the snapshot again, or reads single
// records back. Status 1 stands for a refused command and 2 for one that showed what it could of
// damaged data.
class OrvMsg : public ::testing::Test {
 protected:
  // Conference 1 holds messages, 2 has no files, 4 empty files.
  Installation bbs{"--conferences 5 --messages 80 --users 5"};

  // The variables in env are set for this one run, for example "LC_ALL=C.UTF-8"; the tests use
  // them to switch the character set of the output.
  RunResult Msg(const std::string& args, const std::string& env = "") const {
    return bbs.Run("orvmsg", args, env);
  }
  // The numbers of conference `c`'s messages, in file order.
  std::vector<std::int32_t> Numbers(int c) const {
    const std::string ptr = bbs.Read(bbs.Work(Name(c, "PTR")));
    std::vector<std::int32_t> numbers;
    // Stops before a header cut short at the end of the file, so only whole records are counted,
    // and an empty file gives an empty list. Callers that take front() or back() need a conference
    // that holds messages.
    for (std::size_t at = 0; at + sizeof(messptr) <= ptr.size(); at += sizeof(messptr)) {
      messptr header{};
      std::memcpy(&header, ptr.data() + at, sizeof header);
      numbers.push_back(std::int32_t{header.number});  // a copy: the record is packed
    }
    return numbers;
  }
  static std::string Name(int c, const char* extension) {
    // Conference 1 and "PTR" give "M0001.PTR", nine characters and the end mark, so 16 bytes leave
    // room for numbers beyond four digits.
    char name[16];
    std::snprintf(name, sizeof name, "M%04d.%s", c, extension);
    return name;
  }
  // The files a post may change, for "nothing was written".
  std::string Base(int c = 1) const {
    // The bars keep the files apart in the snapshot. MCONF.DAT goes in whole, so a change to
    // another conference's record shows up as well.
    return bbs.Read(bbs.Work(Name(c, "PTR"))) + "|" + bbs.Read(bbs.Work(Name(c, "IDX"))) + "|" +
           bbs.Read(bbs.Work(Name(c, "TXT"))) + "|" + bbs.Read(bbs.Work("MCONF.DAT"));
  }
  std::string TextFile(const std::string& text) const {
    // The path is fixed and lies beside the installation, not in it. A later call replaces the
    // text of an earlier one, and the returned path is then the same.
    const std::string path = bbs.dir() + "/../text.txt";
    bbs.Write(path, text);
    return path;
  }
};

TEST_F(OrvMsg, ListShowsEveryConferenceWithItsCounts) {
  const RunResult list = Msg("list");
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("Conf  Name"), std::string::npos) << list.out;
  // Pins the column order: number, name, two counts, then the oldest date in the 1980s or 1990s
  // and the newest from 2000 on, then a last count.
  EXPECT_TRUE(std::regex_search(list.out, std::regex("\n   1  General Discussion +[0-9]+ +[0-9]+  "
                                                     "19[89][0-9]-[0-9-]+  20[0-9-]+ +[0-9]+\n")))
      << list.out;
  // A conference without files is listed with zeros, and with a dash for each date, instead of
  // being left out or reported as an error.
  EXPECT_TRUE(std::regex_search(list.out, std::regex("\n   2  .* 0 +0  -  +-  +0\n"))) << list.out;
  const RunResult messages = Msg("list 1");
  ASSERT_EQ(messages.status, 0) << messages.err;
  // One line for each message and one for the heading.
  EXPECT_EQ(std::count(messages.out.begin(), messages.out.end(), '\n'),
            static_cast<long>(Numbers(1).size()) + 1);
}

TEST_F(OrvMsg, ArgumentsThatDoNotFitAreRefusedWithTheUsage) {
  // These fail on their form alone: a missing or surplus argument, a word where a number belongs,
  // conference 0, an unknown format or option, a range that runs backwards. A well-formed number
  // that does not exist gets a one-line message instead, as the next test shows.
  for (const char* args : {"", "bogus", "list x", "list 1 2", "read 1", "read 0 1",
                           "export --format xml", "export /C:3-1", "post 1 --from a --to b",
                           "post 1 --from a --to b --subject c --bogus", "delete 1 2 3"}) {
    const RunResult run = Msg(args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_NE(run.err.find("Usage"), std::string::npos) << args << ": " << run.err;
    // The usage goes to stderr when it answers a mistake, so a redirected export never receives it
    // as data.
    EXPECT_EQ(run.out, "") << args;
  }
  // Usage that was asked for is a result, so it goes to stdout with status 0.
  const RunResult help = Msg("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("orvmsg post N --from NAME"), std::string::npos);
  // The whole output is compared, so a new version number has to be entered here too.
  EXPECT_EQ(Msg("--version").out, "orvmsg (OrvBBS maintenance suite) 5.0\n");
}

TEST_F(OrvMsg, WhatDoesNotExistIsSaidInOneLine) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"list 9", "orvmsg: there is no conference 9; MWORK/MCONF.DAT holds 5\n"},
      {"read 1 999999", "orvmsg: conference 1 has no message 999999\n"},
      {"read 2 1", "orvmsg: conference 2 has no message 1\n"},
      {"delete 1 999999", "orvmsg: conference 1 has no message 999999; nothing was changed\n"},
      {"export /C:4-9", "orvmsg: there is no conference 9; MWORK/MCONF.DAT holds 5\n"},
      {"export", "orvmsg: an mbox goes to stdout for one conference only: give /C:n, or -o "
                 "DIRECTORY for one file per conference\n"},
  };
  // The error text is compared whole, which also rules out a second line or a usage text.
  // Conference 2 has no files, yet reading from it reports a missing message, not a file that
  // cannot be opened. For the range 4-9 it is the missing upper end that is named.
  for (const auto& c : cases) {
    const RunResult run = Msg(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err, c.message) << c.args;
  }
  // Has to come last: without SYSDAT1.DAT the directory is no longer recognised as an
  // installation, and the cases above would get this message instead of their own.
  fs::remove(bbs.dir() + "/SYSDAT1.DAT");
  const RunResult none = Msg("list");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("No OrvBBS installation"), std::string::npos) << none.err;
}

TEST_F(OrvMsg, ReadAndExportInTheLocalesCharacterSet) {
  // Find a message whose text has a CP437 letter (mksample writes "Zürich",
  // "résumé", "café").
  for (const std::int32_t number : Numbers(1)) {
    // With no variables set, the text arrives in CP437; this output is the reference for the
    // forced run below.
    const RunResult raw = Msg("read 1 " + std::to_string(number));
    ASSERT_EQ(raw.status, 0) << raw.err;
    if (raw.out.find('\x82') == std::string::npos) continue;  // é in CP437
    const RunResult utf8 = Msg("read 1 " + std::to_string(number), "LC_ALL=C.UTF-8");
    // The byte 0x82 can also continue a UTF-8 sequence, as in the peseta sign (E2 82 A7), so this
    // check relies on sample texts without such a character.
    EXPECT_EQ(utf8.out.find('\x82'), std::string::npos);
    EXPECT_NE(utf8.out.find("\xC3\xA9"), std::string::npos);  // é in UTF-8
    // ORVBBS_CHARSET wins over the locale: the output must equal the CP437 run byte for byte
    // although the locale asks for UTF-8.
    const RunResult forced = Msg("read 1 " + std::to_string(number), "ORVBBS_CHARSET=cp437 LC_ALL=C.UTF-8");
    EXPECT_EQ(forced.out, raw.out);
    // The exports are UTF-8 whatever the locale.
    for (const char* format : {"mbox", "json"}) {
      const RunResult c_locale = Msg(std::string("export /C:1 --format ") + format);
      ASSERT_EQ(c_locale.status, 0) << c_locale.err;
      EXPECT_EQ(c_locale.out, Msg(std::string("export /C:1 --format ") + format, "LC_ALL=C.UTF-8").out);
      EXPECT_NE(c_locale.out.find("\xC3\xA9"), std::string::npos);
      EXPECT_EQ(c_locale.out.find('\x82'), std::string::npos);
    }
    // One message with the letter is enough; the loop goes on only past messages without it.
    return;
  }
  // Reached when no message had the letter. Without this, a change in the sample texts would let
  // the test pass with nothing checked.
  FAIL() << "no message with a CP437 letter in conference 1";
}

TEST_F(OrvMsg, ATextThatCannotBeReadIsNamedAndTheRestGoesOn) {
  const std::int32_t number = Numbers(1).front();
  const struct {
    std::int32_t offset;
    const char* problem;
  } cases[] = {
      {0x7FFFFFF0, "lies outside MWORK/M0001.TXT"},
      {-1, "lies outside MWORK/M0001.TXT"},
  };
  // The first offset is 15 below the largest 32-bit value, so adding a record's length to it could
  // overflow; the second is negative. Both must be caught before any read.
  for (const auto& c : cases) {
    // Records are counted from 1 here, so this is the header of the message that front() returned.
    messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 1);
    header.offset = c.offset;
    bbs.Put(bbs.Work("M0001.PTR"), 1, header);
    const RunResult read = Msg("read 1 " + std::to_string(number));
    EXPECT_EQ(read.status, 2);
    // The header fields are still shown, because only the text is out of reach; status 2 marks the
    // incomplete result.
    EXPECT_NE(read.out.find("Subject     "), std::string::npos) << read.out;
    EXPECT_EQ(read.err, "orvmsg: conference 1, message " + std::to_string(number) +
                            ": the text record at offset " + std::to_string(c.offset) + " " +
                            c.problem + "\n");
    const RunResult json = Msg("export --format json /C:1");
    EXPECT_EQ(json.status, 2);
    // The message with the unreadable text keeps its line in the export, so the number of lines
    // still equals the number of headers.
    EXPECT_EQ(static_cast<std::size_t>(std::count(json.out.begin(), json.out.end(), '\n')),
              Numbers(1).size());
  }
  // A text record whose LZSS stream is cut: what it holds is shown.
  messptr header = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 1);
  std::string txt = bbs.Read(bbs.Work("M0001.TXT"));
  // The old size of the file is the offset of the record appended next, so the other messages keep
  // their texts.
  header.offset = static_cast<std::int32_t>(txt.size());
  // The length is given because the literal contains zero bytes, at which a string built from the
  // bare literal would end.
  txt += std::string("\x03\x00\x01\x00\xA0\x90\x48", 7);  // "A", "B", no end mark
  bbs.Write(bbs.Work("M0001.TXT"), txt);
  bbs.Put(bbs.Work("M0001.PTR"), 1, header);
  const RunResult cut = Msg("read 1 " + std::to_string(number));
  EXPECT_EQ(cut.status, 2);
  EXPECT_NE(cut.err.find("ends before its end mark; what it holds is shown"), std::string::npos)
      << cut.err;
}

TEST_F(OrvMsg, PostThenCheckReadPackAndRenumber) {
  const RunResult posted =
      Msg("post 1 --from 'Joe Sysop' --to All --subject 'Downtime on Sunday' " +
              TextFile("Hello all,\n\nThe board is down on Sunday. Caf\xC3\xA9 closed.\n"),
          "LC_ALL=C.UTF-8");
  ASSERT_EQ(posted.status, 0) << posted.err;
  // A post appends its header, so the new message is the last one in file order.
  const std::int32_t number = Numbers(1).back();
  EXPECT_EQ(posted.out, "Posted message " + std::to_string(number) + " to conference 1.\n");
  // The braces make a copy of the field: the comparison takes its arguments by reference, and a
  // reference cannot be bound to a member of a packed record.
  EXPECT_EQ(std::int32_t{bbs.Get<messconf>(bbs.Work("MCONF.DAT"), 1).highest}, number);
  // Header and index record belong together by position, so the new index record has the same
  // record number as the last header: with 20 headers, number 20.
  const messidx index = bbs.Get<messidx>(bbs.Work("M0001.IDX"), static_cast<std::int64_t>(Numbers(1).size()));
  EXPECT_EQ(std::int32_t{index.number}, number);
  // A finished post removes its journal. One left behind would be taken for a killed post by the
  // next writer.
  EXPECT_FALSE(fs::exists(bbs.Work("ORVMSG.JNL")));

  // orvcheck serves as an independent judge of whether header, index, text and MCONF.DAT agree
  // after the post.
  const RunResult check = bbs.Check();
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  const RunResult read = Msg("read 1 " + std::to_string(number), "LC_ALL=C.UTF-8");
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find("From        Joe Sysop\nTo          All\nSubject     Downtime on Sunday\n"
                          "Flags       none\n\nHello all,\n\nThe board is down on Sunday. "
                          "Caf\xC3\xA9 closed.\n"),
            std::string::npos)
      << read.out;

  // The packer keeps it (dated today) and /R gives it the last number.
  const RunResult pack = bbs.Run("orvpack", "/R");
  ASSERT_EQ(pack.status, 0) << pack.err;
  const std::vector<std::int32_t> renumbered = Numbers(1);
  // After renumbering from 1 without gaps, the last number equals the count of messages.
  EXPECT_EQ(renumbered.back(), static_cast<std::int32_t>(renumbered.size()));
  const RunResult again = Msg("read 1 " + std::to_string(renumbered.back()), "LC_ALL=C.UTF-8");
  EXPECT_NE(again.out.find("Subject     Downtime on Sunday\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("Caf\xC3\xA9 closed.\n"), std::string::npos) << again.out;
  const RunResult packed = bbs.Check("/C:1");
  EXPECT_EQ(packed.status, 0) << packed.out;
}

TEST_F(OrvMsg, PostToAConferenceWithoutFilesCreatesThem) {
  const RunResult posted = Msg("post 2 --from Sysop --to All --private --subject First " +
                               TextFile("one line"));
  ASSERT_EQ(posted.status, 0) << posted.err;
  EXPECT_EQ(posted.out, "Posted message 1 to conference 2.\n");
  const messptr header = bbs.Get<messptr>(bbs.Work("M0002.PTR"), 1);
  // Any value but zero means private, so the test does not insist on a particular one.
  EXPECT_NE(std::int16_t{header.priv}, 0);
  // The text file was created by this post, so its first record starts at offset 0.
  EXPECT_EQ(std::int32_t{header.offset}, 0);
  EXPECT_EQ(bbs.Check().status, 0);
  // The text file had no line end, but the message is shown with one.
  EXPECT_NE(Msg("read 2 1").out.find("Flags       private\n\none line\n"), std::string::npos);
}

TEST_F(OrvMsg, OverlongFieldsAndTextsAreRefusedNamingTheLimit) {
  const std::string before = Base();
  const std::string text = TextFile("short");
  const std::string long_text = TextFile(std::string(40001, 'x'));
  const struct {
    std::string args, message;
  } cases[] = {
      {"post 1 --from " + std::string(31, 'f') + " --to All --subject s " + text,
       "--from is 31 characters long; the name field holds at most 30"},
      {"post 1 --from f --to " + std::string(31, 't') + " --subject s " + text,
       "--to is 31 characters long; the name field holds at most 30"},
      {"post 1 --from f --to t --subject " + std::string(41, 's') + " " + text,
       "--subject is 41 characters long; the subject field holds at most 40"},
      {"post 1 --from f --to t --subject s " + long_text, "at most 40000 bytes"},
      {"post 1 --from ' ' --to t --subject s " + text, "--from must not be empty"},
  };
  // The lengths are one above their limits: 31 for 30, 41 for 40 and 40001 for 40000. A name of
  // one blank counts as empty.
  for (const auto& c : cases) {
    const RunResult run = Msg(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was posted"), std::string::npos) << run.err;
  }
  EXPECT_EQ(Base(), before);
}

// A damaged conference never gets a message number twice, nor a header
// whose index record sits elsewhere: such a post is refused, nothing written.
TEST_F(OrvMsg, PostToADamagedConferenceIsRefusedOrNumberedAboveEveryNumber) {
  const std::string text = TextFile("line");
  const std::int64_t count = static_cast<std::int64_t>(Numbers(1).size());
  // A header from the middle of the file, so that a post looking only at the last header or at the
  // highest number in MCONF.DAT would miss the damage.
  messptr middle = bbs.Get<messptr>(bbs.Work("M0001.PTR"), count / 2);

  // The next number would be one above the largest 32-bit value, so no number is left to give.
  middle.number = INT32_MAX;
  bbs.Put(bbs.Work("M0001.PTR"), count / 2, middle);
  const std::string spoiled = Base();
  RunResult run = Msg("post 1 --from f --to t --subject s " + text);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("conference 1 has no message number left; nothing was posted"),
            std::string::npos) << run.err;
  EXPECT_EQ(Base(), spoiled);

  // Still a usable number, but above what MCONF.DAT records. If the highest there is 30, this
  // header gets 130 and the post must get 131, not 31, or a later post would reach 130 a second
  // time.
  middle.number = bbs.Get<messconf>(bbs.Work("MCONF.DAT"), 1).highest + 100;
  bbs.Put(bbs.Work("M0001.PTR"), count / 2, middle);
  run = Msg("post 1 --from f --to t --subject s " + text);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Posted message " + std::to_string(middle.number + 1) + " to conference 1.\n");

  // The missing header file counts as 0 headers, while the index holds count + 1 records because
  // the post just above added one. A new header would be the first record and its index record
  // would stand far behind it.
  fs::remove(bbs.Work("M0001.PTR"));
  const std::string without_headers = Base();
  run = Msg("post 1 --from f --to t --subject s " + text);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("MWORK/M0001.IDX holds " + std::to_string(count + 1) +
                         " records for the 0 headers of MWORK/M0001.PTR; run orvcheck --fix "
                         "first. Nothing was posted"),
            std::string::npos) << run.err;
  EXPECT_EQ(Base(), without_headers);
}

TEST_F(OrvMsg, PostWhileAnotherProgramHoldsTheConferenceWaitsThenGivesUp) {
  const std::string before = Base();
  const std::string text = TextFile("text");
  {
    // A node that has the header file open for writing.
    const dos::OpenResult node = dos::OpenShared(bbs.Work("M0001.PTR"), "r+b", dos::kDenyNone);
    ASSERT_NE(node.stream, nullptr);
    const RunResult run = Msg("post 1 --from a --to b --subject c " + text);
    // Closed before the checks, so that the second case meets only the record lock and not this
    // open file as well.
    std::fclose(node.stream);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Waiting for M0001.PTR (in use by another program)..."), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Gave up waiting for M0001.PTR"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was posted"), std::string::npos) << run.err;
  }
  {
    // A node that holds the conference's record of MCONF.DAT locked.
    std::FILE* mconf = dos::fsopen(bbs.Work("MCONF.DAT").c_str(), "r+b", dos::kDenyNone);
    ASSERT_NE(mconf, nullptr);
    // Conference 1 is the first record of MCONF.DAT, so the lock starts at offset 0 and covers
    // that one record.
    auto lock = std::make_unique<dos::FsRangeLock>(mconf, 0, sizeof(messconf));
    ASSERT_TRUE(lock->locked());
    const RunResult run = Msg("post 1 --from a --to b --subject c " + text);
    // The lock was made on this stream, so it is given up while the stream is still open.
    lock.reset();
    std::fclose(mconf);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Gave up waiting for MCONF.DAT"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("MWORK/MCONF.DAT cannot be read"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was posted"), std::string::npos) << run.err;
  }
  EXPECT_EQ(Base(), before);
  // A post that gives up must not leave a journal either, or the next writer would find an
  // unfinished post that never wrote anything.
  EXPECT_FALSE(fs::exists(bbs.Work("ORVMSG.JNL")));
}

TEST_F(OrvMsg, DeleteAndUndeleteChangeOneFlag) {
  const std::int32_t number = Numbers(1).front();
  const messptr before = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 1);
  ASSERT_EQ(std::int16_t{before.deld}, 0);
  const std::string idx = bbs.Read(bbs.Work("M0001.IDX"));
  const std::string message = "Message " + std::to_string(number) + " of conference 1 ";
  EXPECT_EQ(Msg("delete 1 " + std::to_string(number)).out, message + "is marked deleted.\n");
  messptr deleted = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 1);
  EXPECT_NE(std::int16_t{deleted.deld}, 0);
  // With the flag set back, the record must equal the old one in every byte, which proves that the
  // delete touched no other field.
  deleted.deld = 0;
  EXPECT_EQ(std::memcmp(&deleted, &before, sizeof before), 0) << "another byte changed";
  // A second delete is no error; it says that there was nothing to do.
  EXPECT_EQ(Msg("delete 1 " + std::to_string(number)).out, message + "was deleted already.\n");
  EXPECT_NE(Msg("list 1").out.find("-D----"), std::string::npos);
  EXPECT_EQ(Msg("undelete 1 " + std::to_string(number)).out,
            message + "is no longer marked deleted.\n");
  const messptr after = bbs.Get<messptr>(bbs.Work("M0001.PTR"), 1);
  EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
  EXPECT_EQ(bbs.Read(bbs.Work("M0001.IDX")), idx);
}

// Posts a message to conference 1 and then leaves what a post killed after
// its appends and before its end leaves: the journal of that post (only part
// of the text written).
void LeaveAKilledPost(const Installation& bbs, const std::string& text_file) {
  // Measured before the post, because these are the lengths to which a recovery has to cut the
  // files back.
  const std::int64_t sizes[3] = {dos::FileLength(bbs.Work("M0001.PTR")),
                                 dos::FileLength(bbs.Work("M0001.IDX")),
                                 dos::FileLength(bbs.Work("M0001.TXT"))};
  const messconf record = bbs.Get<messconf>(bbs.Work("MCONF.DAT"), 1);
  // A real post runs to its end and its journal is then rebuilt from what it changed. A failed
  // assertion here leaves only this function; the calling test goes on.
  ASSERT_EQ(bbs.Run("orvmsg", "post 1 --from a --to b --subject c " + text_file).status, 0);
  msgbase::PostJournal journal;
  journal.conference = 1;
  journal.ptr_bytes = sizes[0];
  journal.idx_bytes = sizes[1];
  journal.txt_bytes = sizes[2];
  // Everything from the old length on is what the post appended.
  journal.ptr_added = bbs.Read(bbs.Work("M0001.PTR")).substr(static_cast<std::size_t>(sizes[0]));
  journal.idx_added = bbs.Read(bbs.Work("M0001.IDX")).substr(static_cast<std::size_t>(sizes[1]));
  // The journal announces four bytes more than the file holds, as if the post had been killed
  // while it was writing the text.
  journal.txt_added = bbs.Read(bbs.Work("M0001.TXT")).substr(static_cast<std::size_t>(sizes[2])) + "more";
  journal.before = record;
  // Read after the post, so the journal carries the conference's record in both states and a
  // recovery can tell which one it finds.
  journal.after = bbs.Get<messconf>(bbs.Work("MCONF.DAT"), 1);
  std::string error;
  ASSERT_TRUE(msgbase::WritePostJournal(bbs.dir() + "/MWORK", journal, error)) << error;
}

TEST_F(OrvMsg, APostKilledBeforeItsEndIsTakenBackByTheNextWriter) {
  const std::string before = Base();
  LeaveAKilledPost(bbs, TextFile("text"));

  // Readers leave it alone; the next writer takes the post back first.
  EXPECT_EQ(Msg("list 1").status, 0);
  EXPECT_TRUE(fs::exists(bbs.Work("ORVMSG.JNL")));
  // The message is not deleted, so this writer has nothing of its own to change, and the snapshot
  // below shows the effect of the recovery alone.
  const RunResult next = Msg("undelete 1 " + std::to_string(Numbers(1).front()));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "orvmsg: an unfinished post to conference 1 was taken back.\n");
  EXPECT_EQ(Base(), before);
  EXPECT_FALSE(fs::exists(bbs.Work("ORVMSG.JNL")));
}

// ORVPACK and orvcheck --fix hold the run lock, so a post journal they find
// is a killed post: they take it back as orvmsg would before their own work.
// A dry run, which takes no lock, only says so.
TEST_F(OrvMsg, OrvpackAndOrvcheckFixTakeAKilledPostBackFirst) {
  const std::string before = Base();
  LeaveAKilledPost(bbs, TextFile("text"));
  const RunResult dry = bbs.Run("orvpack", "--dry-run");
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.err.find("MWORK holds the journal of a post of orvmsg"), std::string::npos)
      << dry.err;
  // The dry run must leave the journal where it is, because the fix below still has to find it.
  EXPECT_TRUE(fs::exists(bbs.Work("ORVMSG.JNL")));

  const RunResult fix = bbs.Run("orvcheck", "--fix");
  // The status is 0 although a warning was printed, since the problem was also fixed in the same
  // run.
  EXPECT_EQ(fix.status, 0) << fix.out << fix.err;
  EXPECT_NE(fix.out.find("warning MWORK/ORVMSG.JNL a post of orvmsg was killed before it was "
                         "complete\nfixed MWORK/ORVMSG.JNL an unfinished post to conference 1 "
                         "was taken back\n"),
            std::string::npos)
      << fix.out;
  EXPECT_EQ(Base(), before);
  EXPECT_FALSE(fs::exists(bbs.Work("ORVMSG.JNL")));

  // ORVPACK then packs what the base holds without the post: as it packs an
  // installation that never had it.
  const Installation twin{"--conferences 5 --messages 80 --users 5"};
  LeaveAKilledPost(bbs, TextFile("text"));
  const RunResult pack = bbs.Run("orvpack", "");
  EXPECT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(pack.err, "An unfinished post to conference 1 was taken back.\n");
  EXPECT_FALSE(fs::exists(bbs.Work("ORVMSG.JNL")));
  ASSERT_EQ(twin.Run("orvpack", "").status, 0);
  // Equal bytes in the four files mean that the post was gone before packing began and left no
  // trace in the result.
  for (const char* name : {"M0001.PTR", "M0001.IDX", "M0001.TXT", "MCONF.DAT"}) {
    EXPECT_EQ(bbs.Read(bbs.Work(name)), twin.Read(twin.Work(name))) << name;
  }
}

TEST_F(OrvMsg, AMessageANodeAppendedAfterAKilledPostIsNeverCut) {
  const std::int64_t ptr_size = dos::FileLength(bbs.Work("M0001.PTR"));
  msgbase::PostJournal journal;
  journal.conference = 1;
  // The journal claims that the last header came from the killed post: with 20 headers in the file
  // it gives 19 as the old count.
  journal.ptr_bytes = ptr_size - static_cast<std::int64_t>(sizeof(messptr));
  journal.idx_bytes = dos::FileLength(bbs.Work("M0001.IDX"));
  journal.txt_bytes = dos::FileLength(bbs.Work("M0001.TXT"));
  // Since these bytes differ from the header in the file, that header must belong to someone else,
  // and cutting the file back would destroy it.
  journal.ptr_added = std::string(sizeof(messptr), 'x');  // not what the file holds there
  // Both states are the current record, so putting either one back changes nothing and the
  // snapshot stays valid.
  journal.before = journal.after = bbs.Get<messconf>(bbs.Work("MCONF.DAT"), 1);
  std::string error;
  ASSERT_TRUE(msgbase::WritePostJournal(bbs.dir() + "/MWORK", journal, error)) << error;
  const std::string before = Base();
  // The missing message makes the command end with status 1, but only after the journal was dealt
  // with. It changes nothing itself, so the files show only what the recovery did.
  EXPECT_EQ(Msg("delete 1 999999").status, 1);
  EXPECT_EQ(Base(), before);
  EXPECT_FALSE(fs::exists(bbs.Work("ORVMSG.JNL")));
}

// The journal a post killed under the version before this one left is
// neither followed nor dropped: the writer stops and says what to do.
TEST_F(OrvMsg, AJournalOfAnEarlierVersionIsRefusedNamingWhatToDo) {
  const std::string journal = std::string("ORVMSGJ1") + std::string(40, '\0') + "END.";
  bbs.Write(bbs.Work("ORVMSG.JNL"), journal);
  const std::string before = Base();
  // The message exists and could be deleted, so the refusal comes from the journal and not from
  // the arguments.
  const RunResult run = Msg("delete 1 " + std::to_string(Numbers(1).front()));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ORVMSG.JNL was left by an interrupted run of an earlier version; "
                         "finish it with that version of orvmsg, then run this one"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Base(), before);
  // The journal has to stay byte for byte, because the program that wrote it still needs it to
  // finish.
  EXPECT_EQ(bbs.Read(bbs.Work("ORVMSG.JNL")), journal);
}

TEST_F(OrvMsg, ASecondWriterIsRefusedWhileOneWorks) {
  dos::RunLock lock;
  // The test holds the lock itself, and keeps it until the end of the test, so the runs below meet
  // a writer still at work.
  ASSERT_EQ(lock.Take(bbs.dir() + "/MWORK"), dos::RunLock::Result::kTaken);
  const std::string before = Base();
  const RunResult run = Msg("post 1 --from a --to b --subject c " + TextFile("x"));
  EXPECT_EQ(run.status, 1);
  // The post fails at once with this single message, without the waiting lines that a busy file
  // would cause.
  EXPECT_EQ(run.err, "orvmsg: another program is changing this installation (it holds the run "
                     "lock on " + bbs.dir() + "/MWORK); try again when it has finished\n");
  EXPECT_EQ(Base(), before);
  EXPECT_EQ(Msg("list 1").status, 0) << "readers take no lock";
}

}  // namespace
