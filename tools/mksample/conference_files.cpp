// Conference files of releases 3.3, 4.x and 5.0: headers, index entries and
// texts written in message order.
#include "dcl/dcl.h"
#include "message_base.h"
#include "message_headers.h"
#include "records/records.h"
#include "records/text.h"
#include "text_records.h"

namespace {

// Half of a conference's first texts are offered to the LZSS coder, then one
// in thirty: the coder is slow next to everything else, and a big base must
// still be made in seconds.
bool OfferToLzss(SampleRandom& rng, std::int64_t index) {
  return rng.PerMille(index < 100 ? 500 : 33);
}

// Most 3.x texts are ASCII streams with the 1024-byte dictionary, as the BBS
// wrote them; every tenth message of a few kinds uses another literal mode or
// dictionary, so that readers meet every form.
ImplodeForm ImplodeFormOf(std::int64_t index) {
  switch (index % 10) {
    case 4: return {dcl::LiteralMode::kBinary, dcl::Dictionary::k1024};
    case 6: return {dcl::LiteralMode::kAscii, dcl::Dictionary::k2048};
    case 8: return {dcl::LiteralMode::kBinary, dcl::Dictionary::k4096};
    default: return {dcl::LiteralMode::kAscii, dcl::Dictionary::k1024};
  }
}

}  // namespace

void WriteConference(const Installation& installation, const Options& options,
                     ConferencePlan& conference, Cast& cast, AttachmentBudget& attachments,
                     MessageBaseSummary& summary) {
  ConferenceFileSet files(installation, conference.number);
  MessageStream stream(options, conference, cast, attachments);
  SampleRandom method_rng =
      SampleRandom::For(options.seed, SamplePart::kTextMethod, static_cast<std::uint64_t>(conference.number));
  SampleMessage message;
  for (std::int64_t index = 0; stream.Next(message); ++index) {
    const std::int32_t offset = TextOffset(files.txt, conference.number);
    switch (options.release) {
      case Release::k50: {
        messptr header{};
        FillHeaderBasics(header, message, offset);
        FillHeaderNetwork(header, message);
        SetText(header.attached, message.attached);
        files.ptr.Put(header);
        break;
      }
      case Release::k4x:
      case Release::k33: {
        messptr30 header{};
        FillHeaderBasics(header, message, offset);
        FillHeaderNetwork(header, message);
        files.ptr.Put(header);
        break;
      }
      case Release::k21:
        break;
    }
    files.idx.Put(IndexOf(message));

    if (options.release == Release::k33) {
      PutImplodedText(files.txt, message.text, ImplodeFormOf(index));
    } else {
      if (PutTextRecord(files.txt, message.text, OfferToLzss(method_rng, index)) == kTextLzss)
        ++summary.lzss_texts;
    }
    if (!message.attached.empty())
      WriteWholeFile(installation.HostFile("MWORK", message.attached),
                     AttachmentContent(conference, message));
    ++summary.messages;
    summary.text_bytes += static_cast<std::int64_t>(message.text.size());
  }
  files.Close();
}
