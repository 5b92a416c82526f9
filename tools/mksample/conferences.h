// The conferences of the sample message base and the messages in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "random.h"
#include "vocabulary.h"

struct Cast;

enum class ConferenceFiles {
  kMessages,  // PTR/IDX/TXT with the conference's messages
  kEmpty,     // the three files exist and are empty
  kMissing,   // no files at all
};

struct ConferencePlan {
  int number = 0;  // from 1: MCONF.DAT record and file number
  ConferenceFiles files = ConferenceFiles::kMessages;
  std::int64_t messages = 0;
  std::int64_t empty_text_index = -1;  // message whose text is one empty line
  std::int16_t sec = 0, postsec = 0, days = 0, backup = 0, priv = 0;
  std::int16_t netmail = 0, fido = 0, alias = 0;
  std::string desc, network;
  std::int32_t highest = 0;  // set once its messages are made
};

// Conference 2 has no files (with 3 or more conferences), conference 4 empty
// files (with 4 or more); the messages are spread over the others.
std::vector<ConferencePlan> PlanConferences(const Options& options);

struct NetAddress {
  std::int16_t zone = 0, net = 0, node = 0, point = 0;
};

struct SampleMessage {
  std::int32_t number = 0;
  std::string date;  // "MM/DD/YY"
  std::string from, to, subject;
  bool echo = false, thread = false, priv = false, deld = false;
  bool received = false, perm = false;
  NetAddress from_address, to_address;
  std::int32_t origin = 0;
  std::string attached;  // file name in MWORK, or empty
  std::string text;      // NUL-ended lines
};

// Attachments handed out so far, over all conferences.
struct AttachmentBudget {
  bool enabled = false;  // only the 5.0 header has the field
  int given = 0;
};

// The messages of one conference, made one at a time in ascending number:
// memory does not grow with the size of the base.
class MessageStream {
 public:
  MessageStream(const Options& options, ConferencePlan& conference, Cast& cast,
                AttachmentBudget& attachments);
  // Makes the next message; false after the last one.
  bool Next(SampleMessage& message);

 private:
  struct ThreadStart {
    std::int32_t number;
    std::string from;
    std::string subject;
  };

  // Sender, recipient and subject of a new message.
  void ChooseParties(SampleMessage& message);
  // Makes the message a reply to an earlier one, now and then; a thread start
  // gets its first reply before the conference ends.
  bool ChooseOrigin(SampleMessage& message);
  const std::string& UserName(int user) const;

  ConferencePlan& conference_;
  Cast& cast_;
  AttachmentBudget& attachments_;
  SampleRandom rng_;
  TextShape shape_;
  std::int64_t made_ = 0;
  std::int32_t next_number_ = 1;
  int conference_attachments_ = 0;
  std::vector<ThreadStart> unanswered_;  // thread starts still without reply
  std::vector<ThreadStart> answered_;    // recent threads that may get more
};

// The text of a message's attachment file.
std::string AttachmentContent(const ConferencePlan& conference, const SampleMessage& message);
