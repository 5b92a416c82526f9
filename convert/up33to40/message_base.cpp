// Step 3: the message base. MCONF.DAT gets the 256-byte records of release
// 4.0; every conference's texts are decoded from their implode streams and
// stored LZSS-coded or plain, whichever is shorter. A conference that a run
// stopped later on has already converted is left as it is, so that a new run
// finishes the message base.

#include <cinttypes>
#include <vector>

#include "common/conference_files.h"
#include "common/files.h"
#include "common/recode_pipeline.h"
#include "data/records.h"
#include "message33.h"
#include "steps.h"

namespace up33to40 {

namespace {

// True when the conference's first text is already a 4.0 record.
bool AlreadyConverted(const std::string& mwork, convert::ConferenceFiles& files) {
  messptr30 first{};
  if (!files.ptr().Read(&first, sizeof first) || !files.ptr().Seek(0)) return false;
  convert::InputFile txt;
  std::uint8_t head[4] = {};
  return txt.Open(convert::PathIn(mwork, files.TxtName())) && first.offset >= 0 &&
         txt.Seek(first.offset) && txt.Read(head, sizeof head) && IsRelease40Record(head);
}

// One message on its way through the recode pipeline.
struct Message {
  enum class Read { kWhole, kHeaderUnreadable, kTextUnreadable, kTextCutShort };
  messptr30 header{};
  Read read = Read::kWhole;
  std::vector<char> stream;  // the 3.3 text: an implode stream
  Recompress recompressed = Recompress::kDone;
  TextRecord record;         // the 4.0 text
};

using TextPipeline = convert::RecodePipeline<Message, RecompressWork>;

// Reads the next header and the text it points at; false when either cannot
// be read (message.read tells which).
bool ReadMessage(convert::ConferenceFiles& files, Message& message) {
  message.header = messptr30{};
  if (!files.ptr().Read(&message.header, sizeof message.header)) {
    message.read = Message::Read::kHeaderUnreadable;
    return false;
  }
  std::uint16_t length = 0;
  if (message.header.offset < 0 || !files.txt().Seek(message.header.offset) ||
      !files.txt().Read(&length, sizeof length)) {
    message.read = Message::Read::kTextUnreadable;
    return false;
  }
  message.stream.resize(length);
  if (!files.txt().Read(message.stream.data(), message.stream.size())) {
    message.read = Message::Read::kTextCutShort;
    return false;
  }
  message.read = Message::Read::kWhole;
  return true;
}

void RecodeMessage(Message& message, RecompressWork& work) {
  message.recompressed = RecompressText(message.stream, work, message.record);
}

// Converts one conference's headers and texts; false when it stopped.
bool ConvertConference(const std::string& mwork, std::int64_t conference,
                       convert::Progress& progress, TextPipeline& texts) {
  convert::ConferenceFiles files(mwork, conference, progress);
  if (!files.OpenHeaders()) {
    progress.Print("        Empty message conference.\n");
    return true;
  }
  if (files.ptr().Length() % kMessPtr30Size != 0) {
    return files.Stop(files.PtrName() + " is not in the 3.3 layout (not whole 158-byte headers)");
  }
  if (files.ptr().Length() > 0 && AlreadyConverted(mwork, files)) {
    progress.Print("        Already in the 4.0 layout.\n");
    return true;
  }
  if (!files.CreateNewHeaders()) return false;
  const std::int64_t messages = files.ptr().Length() / static_cast<std::int64_t>(kMessPtr30Size);
  if (messages == 0) {
    progress.Print("        Empty message conference.\n");
    files.CloseEmpty();
    return true;
  }
  if (!files.OpenTexts()) return false;

  auto run = texts.Start(messages, [&files](Message& m) { return ReadMessage(files, m); });
  for (std::int64_t j = 1; j <= messages; ++j) {
    progress.Print("        Recompressing message %" PRId64 " of %" PRId64 ".\r", j, messages);
    Message& message = run.Next();
    messptr30& header = message.header;
    const TextRecord& record = message.record;
    switch (message.read) {
      case Message::Read::kWhole: break;
      case Message::Read::kHeaderUnreadable: return files.ReadFailed(files.PtrName());
      case Message::Read::kTextUnreadable: return files.StopAtMessage(j, "its text cannot be read");
      case Message::Read::kTextCutShort: return files.StopAtMessage(j, "its text is cut short");
    }
    switch (message.recompressed) {
      case Recompress::kDone: break;
      case Recompress::kCorrupt:
        return files.StopAtMessage(j, "its text does not decode (not a 3.3 text?)");
      case Recompress::kTooLong:
        return files.StopAtMessage(j, "its text is too long for release 4.0");
    }
    if (files.tbt().Position() > INT32_MAX) {
      return files.Stop("the new text file outgrows its 32-bit offsets");
    }
    header.offset = static_cast<std::int32_t>(files.tbt().Position());
    const messtext text_header{static_cast<std::int16_t>(record.data.size()), record.method};
    if (!files.tbt().Write(&text_header, sizeof text_header) ||
        !files.tbt().Write(record.data.data(), record.data.size())) {
      return files.WriteFailed(files.tbt());
    }
    if (!files.pbr().Write(&header, sizeof header)) return files.WriteFailed(files.pbr());
  }
  if (!files.Replace()) return false;
  progress.Print("\n");
  return true;
}

}  // namespace

std::optional<std::int64_t> ConvertMessageBase(const std::string& mwork,
                                               convert::Progress& progress) {
  const std::string mconf_path = convert::PathIn(mwork, "MCONF.DAT");
  const std::string bak_path = convert::PathIn(mwork, "MCONF.BAK");
  convert::InputFile mconf;
  if (!mconf.Open(mconf_path)) return 0;
  if (mconf.Length() % kMessConf30Size != 0) {
    progress.Report("MCONF.DAT is not in the 3.3 layout (%" PRId64
                    " bytes, not whole 100-byte records); message base not converted.\n\n",
                    mconf.Length());
    return std::nullopt;
  }
  convert::RemoveFile(bak_path);
  convert::OutputFile mconf_new;
  if (!mconf_new.Create(bak_path)) {
    progress.Report("Cannot create %s: %s; message base not converted.\n\n", bak_path.c_str(),
                    mconf_new.ErrorText().c_str());
    return std::nullopt;
  }
  const std::int64_t conferences =
      mconf.Length() / static_cast<std::int64_t>(kMessConf30Size);
  TextPipeline texts(convert::RecodeThreads(), RecodeMessage);
  progress.Print("3. Converting message base.\n");
  for (std::int64_t i = 1; i <= conferences; ++i) {
    progress.Print("    Converting %" PRId64 " of %" PRId64 " message conferences.\n", i,
                   conferences);
    messconf30 old{};
    if (!mconf.Read(&old, sizeof old)) {
      progress.Report("Cannot read MCONF.DAT whole; it keeps its old form.\n\n");
      mconf_new.Discard();
      return conferences;
    }
    const messconf widened = WidenConference(old);
    mconf_new.Write(&widened, sizeof widened);
    if (!ConvertConference(mwork, i, progress, texts)) {
      progress.Print("\n");
      mconf_new.Discard();
      return conferences;
    }
  }
  mconf.Close();
  if (!mconf_new.Commit() || !convert::ReplaceFile(bak_path, mconf_path)) {
    progress.Report("Cannot write %s: %s; MCONF.DAT keeps its old form.\n\n", bak_path.c_str(),
                    mconf_new.ErrorText().c_str());
    mconf_new.Discard();
  }
  progress.Print("\n");
  return conferences;
}

}  // namespace up33to40
