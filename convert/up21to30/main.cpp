// UP21TO30: brings the message base of a release 2.1 installation to release
// 3.0. Run from the main BBS directory; works on MWORK. Each conference's
// header and text files are rewritten beside the old ones (Mnnnn.PBR,
// Mnnnn.TBT) and take their names when the conference is complete; MCONF.DAT
// is replaced by MCONF.BAK only after the last conference.
//
// A conference that cannot be converted whole (a read or write failure, a full
// disk, a text that does not fit the 3.0 layout, a file not in the 2.1
// layout) keeps its old files, the partial new ones are removed, MCONF.DAT
// keeps its old form, the problem is reported and the run ends with status 1.
// A new run skips the conferences that the stopped run converted.

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "common/conference_files.h"
#include "common/data_version.h"
#include "common/files.h"
#include "common/header_layout.h"
#include "common/progress.h"
#include "common/recode_pipeline.h"
#include "dos/command_line.h"
#include "dos/interruption.h"
#include "dos/dos.h"
#include "message21.h"

namespace {

constexpr const char* kUsage =
    "Usage: up21to30\n"
    "Converts the message base of an OrvBBS 2.1 installation to release 3.0.\n"
    "Run it in the main BBS directory; it works on the files in MWORK.\n"
    "Exit status 0 when everything was converted, 1 when a problem was reported.\n";

using convert::InputFile;
using convert::OutputFile;
using convert::PathIn;
using convert::Progress;

// One message on its way through the recode pipeline.
struct Message {
  bool header_read = false;
  omessptr old{};
  up21to30::TextRead text_read = up21to30::TextRead::kWhole;
  std::vector<char> text;    // the 2.1 text
  up21to30::Implode imploded = up21to30::Implode::kDone;
  std::vector<char> stream;  // the 3.0 text
};

using TextPipeline = convert::RecodePipeline<Message, dcl::ImplodeWork>;

// Reads the next header and its text; false when either cannot be read.
bool ReadMessage(convert::ConferenceFiles& files, Message& message) {
  message.old = omessptr{};
  message.header_read = files.ptr().Read(&message.old, sizeof message.old);
  if (!message.header_read) return false;
  message.text_read = up21to30::ReadOldText(files.txt(), message.old.offset, message.text);
  return message.text_read == up21to30::TextRead::kWhole;
}

void RecodeMessage(Message& message, dcl::ImplodeWork& work) {
  message.imploded = up21to30::ImplodeText(message.text, work, message.stream);
}

// Converts one conference; false when the conversion has to stop.
bool ConvertConference(const std::string& mwork, std::int64_t conference, Progress& progress,
                       TextPipeline& texts) {
  convert::ConferenceFiles files(mwork, conference, progress);
  if (!files.OpenHeaders()) {
    progress.Print("\tEmpty message conference.\n");
    return true;
  }
  switch (convert::DetectHeaderLayout(files.ptr().Length(), convert::IndexLength(mwork, conference),
                                     sizeof(omessptr), sizeof(messptr30))) {
    case convert::HeaderLayout::kInput: break;
    case convert::HeaderLayout::kConverted:
      progress.Print("\tAlready in the 3.0 layout.\n");
      return true;
    case convert::HeaderLayout::kUnknown:
      return files.Stop(files.PtrName() + " is not in the 2.1 layout (not whole 140-byte headers)");
  }
  if (!files.CreateNewHeaders()) return false;
  const std::int64_t messages = files.ptr().Length() / static_cast<std::int64_t>(sizeof(omessptr));
  if (messages == 0) {
    progress.Print("\tEmpty message conference.\n");
    files.CloseEmpty();
    return true;
  }
  if (!files.OpenTexts()) return false;

  auto run = texts.Start(messages, [&files](Message& m) { return ReadMessage(files, m); });
  for (std::int64_t j = 1; j <= messages; ++j) {
    progress.Print("\tCompressing message %" PRId64 " of %" PRId64 ".\r", j, messages);
    const Message& message = run.Next();
    if (!message.header_read) return files.ReadFailed(files.PtrName());
    if (files.tbt().Position() > INT32_MAX) {
      return files.Stop("the new text file outgrows its 32-bit offsets");
    }
    const messptr30 header =
        up21to30::WidenHeader(message.old, static_cast<std::int32_t>(files.tbt().Position()));

    switch (message.text_read) {
      case up21to30::TextRead::kWhole: break;
      case up21to30::TextRead::kUnreadable:
        return files.StopAtMessage(j, "its text cannot be read");
      case up21to30::TextRead::kTooLong:
        return files.StopAtMessage(j, "its text is too long for release 3.0");
    }
    const std::vector<char>& stream = message.stream;
    switch (message.imploded) {
      case up21to30::Implode::kDone: break;
      case up21to30::Implode::kTooLong:
        return files.StopAtMessage(j, "its text is too long for release 3.0");
    }
    const std::uint16_t length = static_cast<std::uint16_t>(stream.size());
    if (!files.tbt().Write(&length, sizeof length) ||
        !files.tbt().Write(stream.data(), stream.size())) {
      return files.WriteFailed(files.tbt());
    }
    if (!files.pbr().Write(&header, sizeof header)) return files.WriteFailed(files.pbr());
  }
  if (!files.Replace()) return false;
  progress.Print("\n");
  return true;
}

void ConvertMessages(const std::string& mwork, Progress& progress) {
  const std::string mconf_path = PathIn(mwork, "MCONF.DAT");
  const std::string bak_path = PathIn(mwork, "MCONF.BAK");
  InputFile mconf;
  if (!mconf.Open(mconf_path)) return;
  if (mconf.Length() % sizeof(omessconf) != 0) {
    progress.Report("MCONF.DAT is not in the 2.1 layout (%" PRId64
                    " bytes, not a multiple of 98); nothing converted.\n",
                    mconf.Length());
    return;
  }
  convert::RemoveFile(bak_path);
  OutputFile mconf_new;
  if (!mconf_new.Create(bak_path)) {
    progress.Report("Cannot create %s: %s; nothing converted.\n", bak_path.c_str(),
                    mconf_new.ErrorText().c_str());
    return;
  }

  const std::int64_t conferences = mconf.Length() / static_cast<std::int64_t>(sizeof(omessconf));
  TextPipeline texts(convert::RecodeThreads(), RecodeMessage);
  for (std::int64_t i = 1; i <= conferences; ++i) {
    progress.Print("Converting %" PRId64 " of %" PRId64 " message conferences.\n", i, conferences);
    omessconf old{};
    if (!mconf.Read(&old, sizeof old)) {
      progress.Report("Cannot read MCONF.DAT whole; it keeps its old form, conversion stopped.\n");
      mconf_new.Discard();
      return;
    }
    const messconf30 widened = up21to30::WidenConference(old);
    if (!mconf_new.Write(&widened, sizeof widened)) break;
    if (!ConvertConference(mwork, i, progress, texts)) {
      mconf_new.Discard();
      return;
    }
  }
  mconf.Close();
  if (!mconf_new.Commit() || !convert::ReplaceFile(bak_path, mconf_path)) {
    progress.Report("Cannot write %s: %s; MCONF.DAT keeps its old form.\n", bak_path.c_str(),
                    mconf_new.ErrorText().c_str());
    mconf_new.Discard();
  }
}

}  // namespace

int main(int argc, char** argv) {
  dos::CheckCommandLine({argv + 1, argv + argc}, {"up21to30", "5.0", kUsage});
  dos::NoteInterruptions();
  Progress progress(convert::ConsoleOutput());
  progress.Print("UP21TO30 - OrvBBS 2.1 To 3.0 Conversion Program\n");
  progress.Print("Conference records, message headers and texts to the 3.0 layout\n\n");

  const std::string bbs_dir = dos::CurrentDirectory();
  const std::string mwork = PathIn(bbs_dir, "MWORK");
  const auto version = convert::ReadDataVersion(bbs_dir);
  if (convert::IsNewerRelease(version, 2)) {
    progress.Report("SYSDAT1.DAT gives data version %d.%d: these are not release 2.1 files;"
                    " nothing converted.\n",
                    version->major, version->minor);
  } else {
    ConvertMessages(mwork, progress);
  }
  progress.Finish();
  return progress.Failed() ? 1 : 0;
}
