// UP21TO30: brings the message base of a release 2.1 installation to release
// 3.0. Run from the main BBS directory; works on MWORK. Each conference's
// header and text files are written whole beside the old ones under
// temporary names and take the old names together when the conference is
// complete (its packer backup Mnnnn.PBR, of the old layout, goes with them),
// several conferences at a time (ConferenceBatch); MCONF.DAT is rewritten the
// same way after the last conference. Every
// replacement goes through the journal MWORK\UP21TO30.JNL, so a run killed
// at any point is finished by the next one, and Ctrl-C puts every file back
// as it was.
//
// Before anything is written the installation is checked: a message base
// already at 3.x (or later) is left alone. A conference that cannot be
// converted whole (a read or write failure, a full disk, a text that does not
// fit the 3.0 layout, a file not in the 2.1 layout) keeps its old files, the
// partial new ones are removed, MCONF.DAT keeps its old form, the problem is
// reported and the run ends with status 1; a new run skips the conferences
// converted already.

#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "common/conference_batch.h"
#include "common/conference_files.h"
#include "common/conference_texts.h"
#include "common/conversion_start.h"
#include "common/files.h"
#include "common/progress.h"
#include "common/recode_pipeline.h"
#include "common/record_rewrite.h"
#include "dos/command_line.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "dos/run_report.h"
#include "installation/release.h"
#include "message21.h"
#include "messages/message_base.h"

namespace {

constexpr const char* kUsage =
    "Usage: up21to30\n"
    "Converts the message base of an OrvBBS 2.1 installation to release 3.0.\n"
    "Run it in the main BBS directory; it works on the files in MWORK.\n"
    "A message base already at release 3.x is left alone; a run that was stopped or\n"
    "killed is finished by the next run.\n"
    "Exit status 0 when everything is converted, 1 when a problem was reported.\n";

constexpr convert::Converter kConverter{"up21to30", installation::DataRelease::k21,
                                        installation::DataRelease::k3x};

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

// Writes message j: its header widened, its text as a length word and the
// implode stream; false when the conference stopped.
bool WriteMessage(convert::ConferenceFiles& files, std::int64_t j, const Message& message,
                  std::int32_t text_offset) {
  if (!message.header_read) return files.ReadFailed(files.PtrName());
  switch (message.text_read) {
    case up21to30::TextRead::kWhole: break;
    case up21to30::TextRead::kUnreadable:
      return files.StopAtMessage(j, "its text cannot be read");
    case up21to30::TextRead::kTooLong:
      return files.StopAtMessage(j, "its text is too long for release 3.0");
  }
  switch (message.imploded) {
    case up21to30::Implode::kDone: break;
    case up21to30::Implode::kTooLong:
      return files.StopAtMessage(j, "its text is too long for release 3.0");
  }
  const std::vector<char>& stream = message.stream;
  const std::uint16_t length = static_cast<std::uint16_t>(stream.size());
  if (!files.new_texts().Write(&length, sizeof length) ||
      !files.new_texts().Write(stream.data(), stream.size())) {
    return files.WriteFailed(files.new_texts());
  }
  const messptr30 header = up21to30::WidenHeader(message.old, text_offset);
  if (!files.new_headers().Write(&header, sizeof header)) return files.WriteFailed(files.new_headers());
  return true;
}

const convert::TextConversion<Message> kTextConversion{.old_header_bytes = sizeof(omessptr),
                                                       .indent = "\t",
                                                       .recoding = "Compressing",
                                                       .read = ReadMessage,
                                                       .write = WriteMessage};

// Converts one conference; false when the conversion has to stop.
bool ConvertConference(const std::string& mwork, std::int64_t conference,
                       convert::ConferenceBatch& batch, Progress& progress, TextPipeline& texts) {
  if (batch.journal().Done(convert::ConferenceFiles::Unit(conference))) {
    progress.Print("\tAlready in the 3.0 layout.\n");
    return true;
  }
  switch (installation::FindHeaderLayout(mwork, conference)) {
    case installation::HeaderLayout::k158:
      progress.Print("\tAlready in the 3.0 layout.\n");
      return true;
    case installation::HeaderLayout::k239:
    case installation::HeaderLayout::kUnknown:
      progress.Report("Conference %" PRId64
                      ": %s is not in the 2.1 layout (not whole 140-byte"
                      " headers). It keeps its old files.\n",
                      conference, msgbase::ConferenceFileName(conference, "PTR").c_str());
      return false;
    case installation::HeaderLayout::kMissing:
    case installation::HeaderLayout::kEmpty:
    case installation::HeaderLayout::k140: break;
  }
  return convert::ConvertConferenceTexts(mwork, conference, batch, progress, texts,
                                         kTextConversion);
}

// The conferences one by one, then MCONF.DAT; false when something stopped.
bool ConvertMessages(const std::string& mwork, convert::Journal& journal, Progress& progress) {
  constexpr const char* kMconfUnit = "MCONF.DAT";
  if (journal.Done(kMconfUnit)) return true;
  const std::int64_t mconf_bytes = convert::FileLength(dos::ResolveEntry(mwork, "MCONF.DAT"));
  if (mconf_bytes < 0) {
    progress.Report("There is no MWORK\\MCONF.DAT: no message base to convert.\n");
    return false;
  }
  if (mconf_bytes > 0 && installation::ConferenceRecordSize(mwork) != sizeof(omessconf)) {
    progress.Report("MCONF.DAT is not in the 2.1 layout (%" PRId64
                    " bytes, not whole 98-byte records); nothing converted.\n",
                    mconf_bytes);
    return false;
  }
  const std::int64_t conferences = mconf_bytes / static_cast<std::int64_t>(sizeof(omessconf));
  TextPipeline texts(convert::RecodeThreads(), RecodeMessage);
  convert::ConferenceBatch batch(journal);
  for (std::int64_t i = 1; i <= conferences; ++i) {
    progress.Print("Converting %" PRId64 " of %" PRId64 " message conferences.\n", i, conferences);
    if (!ConvertConference(mwork, i, batch, progress, texts)) {
      batch.PutInPlace();  // the conferences converted before stay converted
      return false;
    }
  }
  if (!batch.PutInPlace()) return false;
  convert::RecordRewrite job;
  job.dir = mwork;
  job.name = "MCONF.DAT";
  job.unit = kMconfUnit;
  job.layout = "2.1";
  job.old_bytes = sizeof(omessconf);
  job.new_bytes = sizeof(messconf30);
  job.convert = [](const char* old_bytes, char* new_bytes) {
    omessconf old{};
    std::memcpy(&old, old_bytes, sizeof old);
    const messconf30 widened = up21to30::WidenConference(old);
    std::memcpy(new_bytes, &widened, sizeof widened);
  };
  return convert::RewriteRecordFile(job, journal, progress) == convert::RewriteResult::kDone;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const dos::ProgramInfo program{"up21to30", "5.0", kUsage};
  dos::CheckCommandLine(args, program);
  const installation::Installation installation = installation::Installation::InCurrentDirectory();
  dos::ReportHeading(program, args, installation.main_dir());
  Progress progress(convert::ConsoleOutput());
  dos::CatchInterruptions();
  progress.Print("UP21TO30 - OrvBBS 2.1 To 3.0 Conversion Program\n");
  progress.Print("Conference records, message headers and texts to the 3.0 layout\n\n");
  if (const auto problem = convert::ThreadsVariableProblem()) {
    progress.Report("%s\n", problem->c_str());
    return 1;
  }

  const std::string& mwork = installation.work_dir();
  dos::RunLock lock;
  convert::Journal journal(mwork, "UP21TO30");
  const auto start = convert::BeginConversion(kConverter, installation, lock, journal, progress);
  if (start && *start != convert::Start::kDone) ConvertMessages(mwork, journal, progress);
  const int status = start ? convert::EndConversion(kConverter, journal, progress) : 1;
  progress.Finish();
  return status;
}
