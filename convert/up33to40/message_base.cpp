// Step 3: the message base. Every conference's texts are decoded from their
// implode streams and stored LZSS-coded or plain, whichever is shorter; then
// MCONF.DAT gets the 256-byte records of release 4.0. A conference that a
// stopped run has converted already is left as it is, so that a new run
// finishes the message base.

#include <cinttypes>
#include <cstring>
#include <vector>

#include "common/conference_batch.h"
#include "common/conference_files.h"
#include "common/conference_texts.h"
#include "common/files.h"
#include "common/recode_pipeline.h"
#include "common/record_rewrite.h"
#include "dos/dos.h"
#include "installation/release.h"
#include "message33.h"
#include "messages/message_base.h"
#include "records/records.h"
#include "steps.h"

namespace up33to40 {

namespace {

// One message on its way through the recode pipeline.
struct Message {
  // ReadMessage only notes here how far it got; WriteMessage later turns the value into the report
  // that stops the conference.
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
  // A 3.3 text is a 16-bit length followed by that many stream bytes, with no method word. The
  // offset is signed, so a negative one is refused before the seek. With offset 1000 and length
  // 500, the stream is bytes 1002 to 1501.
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

// The recode stage of the pipeline. It reports nothing itself: the outcome travels in the message
// to WriteMessage, and the work areas passed in must not be shared between threads.
void RecodeMessage(Message& message, RecompressWork& work) {
  message.recompressed = RecompressText(message.stream, work, message.record);
}

// Writes message j: its header pointing at `text_offset`, its text as a 4.0
// text record; false when the conference stopped.
bool WriteMessage(convert::ConferenceFiles& files, std::int64_t j, Message& message,
                  std::int32_t text_offset) {
  // The read outcome comes first because `recompressed` starts as kDone and so says nothing about
  // a message whose text was never read whole.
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
  const TextRecord& record = message.record;
  // The length fits its 16-bit field: kDone means that the data is at most kMaxStoredBytes, 39998
  // bytes.
  const messtext text_header{static_cast<std::uint16_t>(record.data.size()), record.method};
  if (!files.new_texts().Write(&text_header, sizeof text_header) ||
      !files.new_texts().Write(record.data.data(), record.data.size())) {
    return files.WriteFailed(files.new_texts());
  }
  // The header keeps its 3.3 structure and contents; only the offset changes, since recoded texts
  // have other lengths and so other places. It is written after its text, so a failed text write
  // leaves no new header pointing at it.
  messptr30& header = message.header;
  header.offset = text_offset;
  if (!files.new_headers().Write(&header, sizeof header)) return files.WriteFailed(files.new_headers());
  return true;
}

const convert::TextConversion<Message> kTextConversion{.old_header_bytes = kMessPtr30Size,
                                                       .indent = "        ",
                                                       .recoding = "Recompressing",
                                                       .read = ReadMessage,
                                                       .write = WriteMessage};

// Converts one conference's headers and texts; false when it stopped.
bool ConvertConference(const std::string& mwork, std::int64_t conference,
                       convert::ConferenceBatch& batch, convert::Progress& progress,
                       TextPipeline& texts) {
  // The journal is asked before the files are examined. The release check below then catches a
  // conference that is in the 4.0 layout although the journal does not hold its unit as done;
  // decoding its texts as implode streams would be wrong.
  if (batch.journal().Done(convert::ConferenceFiles::Unit(conference))) {
    progress.Print("        Already in the 4.0 layout.\n");
    return true;
  }
  const installation::ConferenceRelease found =
      installation::FindConferenceRelease(mwork, conference);
  if (found.release == installation::DataRelease::k4x) {
    progress.Print("        Already in the 4.0 layout.\n");
    return true;
  }
  // `release` is optional, and an absent value also compares unequal to k3x, so a layout that was
  // not recognised is refused here with `found.problem` as the reason. An empty conference passes
  // whatever its release, as it has no layout to contradict.
  if (!found.empty && found.release != installation::DataRelease::k3x) {
    const std::string problem =
        found.release ? msgbase::ConferenceFileName(conference, "PTR") + " is in the " +
                            installation::ReleaseName(*found.release) + " layout"
                      : found.problem;
    progress.Report("Conference %" PRId64 ": %s, not in the 3.3 layout. It keeps its old files.\n",
                    conference, problem.c_str());
    return false;
  }
  return convert::ConvertConferenceTexts(mwork, conference, batch, progress, texts,
                                         kTextConversion);
}

}  // namespace

// The texts of all conferences are put in place before MCONF.DAT is rewritten, because the
// MCONF.DAT unit marks the whole step as done. After a conference stops, the count is still
// returned; the caller learns of the failure through `progress`, not through the result.
std::optional<std::int64_t> ConvertMessageBase(const std::string& mwork,
                                               convert::Journal& journal,
                                               convert::Progress& progress) {
  constexpr const char* kMconfUnit = "MCONF.DAT";
  const std::int64_t mconf_bytes = convert::FileLength(dos::ResolveEntry(mwork, "MCONF.DAT"));
  // A negative length means that there is no MCONF.DAT to convert, which counts as zero
  // conferences and not as a problem.
  if (mconf_bytes < 0) return 0;
  if (journal.Done(kMconfUnit)) {
    progress.Print("3. The message base is converted already.\n\n");
    // The file already has the wider records, so the count is taken with the new size: 5120 bytes
    // are 20 conferences of 256 bytes, where dividing by the old 100 would give 51.
    return mconf_bytes / static_cast<std::int64_t>(kMessConfSize);
  }
  // An empty MCONF.DAT has no record size to check; it passes with zero conferences and the loop
  // below does nothing.
  if (mconf_bytes > 0 && installation::ConferenceRecordSize(mwork) != kMessConf30Size) {
    progress.Report("MCONF.DAT is not in the 3.3 layout (%" PRId64
                    " bytes, not whole 100-byte records); message base not converted.\n\n",
                    mconf_bytes);
    return std::nullopt;
  }
  const std::int64_t conferences = mconf_bytes / static_cast<std::int64_t>(kMessConf30Size);
  // Built once, outside the loop, so that every conference goes through the same pipeline.
  TextPipeline texts(convert::RecodeThreads(), RecodeMessage);
  progress.Print("3. Converting message base.\n");
  convert::ConferenceBatch batch(journal);
  for (std::int64_t i = 1; i <= conferences; ++i) {
    progress.Print("    Converting %" PRId64 " of %" PRId64 " message conferences.\n", i,
                   conferences);
    // One stopped conference ends the loop, and MCONF.DAT stays in the 3.3 layout. That lets the
    // next run come through here again, skip the conferences already converted and resume at the
    // one that stopped.
    if (!ConvertConference(mwork, i, batch, progress, texts)) {
      batch.PutInPlace();  // the conferences converted before stay converted
      progress.Print("\n");
      return conferences;
    }
  }
  // MCONF.DAT must wait for this to succeed. Once its unit is done, a new run returns near the top
  // of this function and would no longer look at conferences left in the old layout.
  if (!batch.PutInPlace()) {
    progress.Print("\n");
    return conferences;
  }
  convert::RecordRewrite job;
  job.dir = mwork;
  job.name = "MCONF.DAT";
  job.unit = kMconfUnit;
  job.layout = "3.3";
  job.old_bytes = kMessConf30Size;
  job.new_bytes = kMessConfSize;
  // The records arrive as plain char buffers, which promise no alignment for the structures, so
  // they are copied into and out of local ones instead of being cast.
  job.convert = [](const char* old_bytes, char* new_bytes) {
    messconf30 old{};
    std::memcpy(&old, old_bytes, sizeof old);
    const messconf widened = WidenConference(old);
    std::memcpy(new_bytes, &widened, sizeof widened);
  };
  convert::RewriteRecordFile(job, journal, progress);
  progress.Print("\n");
  return conferences;
}

}  // namespace up33to40
