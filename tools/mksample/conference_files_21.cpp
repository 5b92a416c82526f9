// Conference files of release 2.1. Its texts are NUL-ended lines closed by
// one more NUL, found only through the headers' offsets: the BBS stored them
// in no particular order, sometimes one text for several headers, and left
// texts behind that no header points at. The sample does all three, block by
// block, so that memory stays small at any size.
#include <array>
#include <vector>

#include "message_base.h"
#include "message_headers.h"
#include "records/records.h"

namespace {

constexpr std::size_t kBlockMessages = 8;
using namespace std::string_view_literals;
constexpr std::string_view kLeftBehindText = "An old text nobody points at\0\0"sv;

struct BlockEntry {
  SampleMessage message;
  bool shares_previous = false;  // points at the text of the message before
  std::int32_t offset = 0;
};

}  // namespace

void WriteConference21(const Installation& installation, const Options& options,
                       ConferencePlan& conference, Cast& cast, MessageBaseSummary& summary) {
  ConferenceFileSet files(installation, conference.number);
  AttachmentBudget no_attachments;
  MessageStream stream(options, conference, cast, no_attachments);
  SampleRandom rng =
      SampleRandom::For(options.seed, SamplePart::kLayout21, static_cast<std::uint64_t>(conference.number));
  const bool first_conference = conference.empty_text_index >= 0;
  std::array<BlockEntry, kBlockMessages> block;
  std::int64_t index = 0;

  for (;;) {
    std::size_t count = 0;
    while (count < kBlockMessages && stream.Next(block[count].message)) {
      BlockEntry& entry = block[count];
      entry.shares_previous = count > 0 && (rng.PerMille(50) || (first_conference && index == 5));
      ++count;
      ++index;
    }
    if (count == 0) break;

    // Texts go out last message first, now and then after a left-behind one.
    std::int64_t position = files.txt.Size();
    const bool left_behind = rng.PerMille(100);
    if (left_behind) position += static_cast<std::int64_t>(kLeftBehindText.size());
    for (std::size_t i = count; i-- > 0;) {
      if (block[i].shares_previous) continue;
      block[i].offset = CheckedOffset(position, conference.number);
      position += static_cast<std::int64_t>(block[i].message.text.size()) + 1;
    }
    for (std::size_t i = 0; i < count; ++i)
      if (block[i].shares_previous) block[i].offset = block[i - 1].offset;

    for (std::size_t i = 0; i < count; ++i) {
      omessptr header{};
      FillHeaderBasics(header, block[i].message, block[i].offset);
      files.ptr.Put(header);
      files.idx.Put(IndexOf(block[i].message));
      ++summary.messages;
      summary.text_bytes += static_cast<std::int64_t>(block[i].message.text.size());
      if (block[i].shares_previous) ++summary.shared_texts;
    }
    if (left_behind) files.txt.Write(kLeftBehindText);
    for (std::size_t i = count; i-- > 0;) {
      if (block[i].shares_previous) continue;
      files.txt.Write(block[i].message.text);
      files.txt.Write("\0", 1);
    }
  }
  files.Close();
}
