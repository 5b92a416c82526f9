/*
 * Plans the sample conferences, then makes the messages of one conference at a time from seeded
 * random draws. PlanConferences fixes settings and shares; a MessageStream built on one plan
 * yields its messages through repeated Next calls and writes the highest number back into that
 * plan. Next picks the parties first, then lets ChooseOrigin overwrite recipient and subject when
 * the message becomes a reply. The order of the draws decides the result, so an added or moved
 * draw changes the messages after it.
 */
#include "conferences.h"

#include <algorithm>
#include <cstdio>

#include "users.h"

namespace {

// These tables are read in parallel, so a new description needs a value in each of them.
// Conference 5, for example, takes the fifth entries: netmail, private and alias on, security 50.
const char* const kDescriptions[] = {
    "General Discussion",
    "Sysop's Corner",
    "100% Pure Programming: C, Pascal & ASM",
    "Buy, Sell & Trade: Hardware and Software",
    "FidoNet Netmail",
    "Games and Doors",
    "Ham Radio",
    "Local Events",
    "Help Wanted",
    "Off Topic"};
constexpr std::int16_t kDays[] = {0, 60, 30, 7, 365, 0, 90, 14, 180, 0};
constexpr std::int16_t kBackup[] = {1, 0, 0, 1, 1, 0, 0, 1, 0, 0};
constexpr std::int16_t kSecurity[] = {10, 10, 20, 10, 50, 10, 30, 10, 20, 10};
constexpr std::int16_t kFido[] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
constexpr std::int16_t kNetmail[] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
constexpr std::int16_t kPrivate[] = {0, 0, 0, 0, 1, 0, 0, 1, 0, 0};
constexpr std::int16_t kAlias[] = {0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
constexpr std::size_t kPatterns = std::size(kDescriptions);

constexpr int kMaxOpenThreads = 8;
constexpr int kMaxAttachments = 2000;  // files in MWORK, over all conferences
constexpr int kMaxAttachmentsPerConference = 50;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  // Counts from 0000-03-01, so that the leap day comes last in a year, in eras of 400 years or
  // 146097 days. Day 5479 becomes 724947: era 4, year 384 in it, day 306, mp 10, which is January
  // 1. January and February belong to the next civil year, giving 1985.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// The dates run from 01/01/85 to 12/31/25 through every conference.
constexpr std::int64_t kFirstDay = 5479;   // 1985-01-01
constexpr std::int64_t kLastDay = 20453;   // 2025-12-31

// Spreads the dates evenly from kFirstDay to kLastDay; a lone message gets kLastDay, which avoids
// a division by zero. With 3 messages, index 1 falls on 5479 + 14974 / 2 = 12966, or 07/02/05.
std::string DateOfMessage(std::int64_t index, std::int64_t count) {
  const std::int64_t span = kLastDay - kFirstDay;
  const std::int64_t day = kFirstDay + (count > 1 ? index * span / (count - 1) : span);
  int year = 0, month = 0, mday = 0;
  CivilFromDays(day, year, month, mday);
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", month, mday, year % 100);
  return date;
}

std::int64_t MaxTextBytes(Release release) {
  // 2.1 and 3.3 texts go through the converters' 35256 / 40000-byte blocks,
  // also when imploded.
  return release == Release::k50 || release == Release::k4x ? 39998 : 30000;
}

// A subject that already begins with "Re: " comes back unchanged, so prefixes don't pile up along
// a thread; a new prefix pushes out whatever passes 40 characters.
std::string ReplySubject(const std::string& subject) {
  if (subject.starts_with("Re: ")) return subject;
  return ("Re: " + subject).substr(0, 40);
}

}  // namespace

std::vector<ConferencePlan> PlanConferences(const Options& options) {
  std::vector<ConferencePlan> plans;
  std::int64_t total_weight = 0;
  for (int c = 1; c <= options.conferences; ++c) {
    ConferencePlan plan;
    plan.number = c;
    const std::size_t p = static_cast<std::size_t>(c - 1) % kPatterns;
    if (c == 2 && options.conferences >= 3) plan.files = ConferenceFiles::kMissing;
    if (c == 4 && options.conferences >= 4) plan.files = ConferenceFiles::kEmpty;
    plan.desc = kDescriptions[p];
    if (c > static_cast<int>(kPatterns))
      plan.desc = plan.desc.append(" ").append(std::to_string(c)).substr(0, 40);
    plan.days = kDays[p];
    plan.backup = kBackup[p];
    plan.sec = kSecurity[p];
    plan.postsec = static_cast<std::int16_t>(plan.sec + (c % 3 == 0 ? 10 : 0));
    plan.fido = kFido[p];
    plan.netmail = kNetmail[p];
    plan.priv = kPrivate[p];
    plan.alias = options.aliases ? kAlias[p] : 0;
    if (plan.fido || plan.netmail) plan.network = "FidoNet";
    if (plan.files == ConferenceFiles::kEmpty) plan.highest = 17;
    if (plan.files == ConferenceFiles::kMessages) total_weight += 2 + c % 3;
    plans.push_back(plan);
  }

  // Shares are weighted 2 to 4 and rounded down, so less than one message per conference is left
  // and a single pass hands it out. With 5 conferences and 100 messages, numbers 1, 3 and 5 weigh
  // 3, 2 and 4 of 9 and get 33, 22 and 44; the last message goes to conference 1.
  std::int64_t left = options.messages;
  for (ConferencePlan& plan : plans) {
    if (plan.files != ConferenceFiles::kMessages) continue;
    plan.messages = options.messages * (2 + plan.number % 3) / total_weight;
    left -= plan.messages;
  }
  for (ConferencePlan& plan : plans) {
    if (left == 0) break;
    if (plan.files != ConferenceFiles::kMessages) continue;
    ++plan.messages;
    --left;
  }
  // Only the first conference that has messages gets the empty text: in its third message, or in
  // its last if it has fewer.
  for (ConferencePlan& plan : plans) {
    if (plan.messages > 0) {
      plan.empty_text_index = std::min<std::int64_t>(2, plan.messages - 1);
      break;
    }
  }
  return plans;
}

MessageStream::MessageStream(const Options& options, ConferencePlan& conference, Cast& cast,
                             AttachmentBudget& attachments)
    : conference_(conference),
      cast_(cast),
      attachments_(attachments),
      rng_(SampleRandom::For(options.seed, SamplePart::kMessages, static_cast<std::uint64_t>(conference.number))) {
  shape_.max_bytes = MaxTextBytes(options.release);
  shape_.average_bytes = std::min(options.text_bytes, shape_.max_bytes);
  shape_.blank_line_is_space = options.release == Release::k21;
  next_number_ = 1 + static_cast<std::int32_t>(rng_.Below(20));
}

const std::string& MessageStream::UserName(int user) const {
  return conference_.alias ? cast_.aliases[static_cast<std::size_t>(user)]
                           : cast_.names[static_cast<std::size_t>(user)];
}

void MessageStream::ChooseParties(SampleMessage& message) {
  const int users = static_cast<int>(cast_.names.size());
  int from_user = -1;
  if (users > 0 && !rng_.PerMille(120)) {
    // The sysop writes more than anybody else.
    from_user = rng_.PerMille(150) ? 0 : static_cast<int>(rng_.Below(static_cast<std::uint32_t>(users)));
    message.from = UserName(from_user);
    ++cast_.posted[static_cast<std::size_t>(from_user)];
  } else {
    // An outsider called "All" is drawn again, since a reply would copy that name into the
    // recipient, and Next takes "All" as nobody in particular.
    do message.from = OutsiderName(rng_);
    while (message.from == "All");
  }
  const unsigned roll = rng_.Below(1000);
  // About 400 in 1000 go to "All", 520 to a user and 80 to an outsider. Without users the middle
  // range goes to "All" too, so Below is not asked to pick from none.
  if (roll < 400 || (users == 0 && roll < 920)) {
    message.to = "All";
  } else if (roll < 920) {
    message.to = UserName(static_cast<int>(rng_.Below(static_cast<std::uint32_t>(users))));
  } else {
    message.to = OutsiderName(rng_);
  }
  message.subject = Subject(rng_);
}

bool MessageStream::ChooseOrigin(SampleMessage& message) {
  const std::int64_t left_with_this = conference_.messages - made_;
  const ThreadStart* answered = nullptr;
  // The oldest waiting thread is answered by chance, or by force once as many wait as messages
  // remain, this one included: with 2 left and 2 waiting, both must be replies.
  if (!unanswered_.empty() &&
      (static_cast<std::int64_t>(unanswered_.size()) >= left_with_this || rng_.PerMille(300))) {
    answered_.push_back(unanswered_.front());
    unanswered_.erase(unanswered_.begin());
    if (answered_.size() > kMaxOpenThreads) answered_.erase(answered_.begin());
    // The pointer is taken after the erase, which shifts the elements.
    answered = &answered_.back();
  } else if (!answered_.empty() && rng_.PerMille(100)) {
    answered = &answered_[rng_.Below(static_cast<std::uint32_t>(answered_.size()))];
  }
  if (!answered) return false;
  message.origin = answered->number;
  message.to = answered->from;
  message.subject = ReplySubject(answered->subject);
  return true;
}

bool MessageStream::Next(SampleMessage& message) {
  if (made_ >= conference_.messages) return false;
  message.number = next_number_;
  next_number_ += 1 + (rng_.PerMille(120) ? static_cast<std::int32_t>(1 + rng_.Below(20)) : 0);
  message.date = DateOfMessage(made_, conference_.messages);
  // Callers may pass the same object again, so fields set only in some cases are cleared on each
  // call.
  message.origin = 0;
  ChooseParties(message);
  const bool reply = ChooseOrigin(message);

  // A new thread needs room for a reply to it and to every open one.
  const std::int64_t left_after = conference_.messages - made_ - 1;
  // This keeps the waiting threads from outnumbering the messages left. With 3 messages after this
  // one and 3 threads waiting, no new one may start; with 2 waiting, one may. A reply can itself
  // start a thread.
  message.thread = static_cast<std::int64_t>(unanswered_.size()) < left_after &&
                   unanswered_.size() < kMaxOpenThreads && rng_.PerMille(150);
  if (message.thread)
    unanswered_.push_back({message.number, message.from, message.subject});

  const bool to_someone = message.to != "All";
  message.echo = conference_.fido || conference_.netmail;
  message.priv = to_someone && rng_.PerMille(conference_.priv ? 400 : 120);
  message.received = to_someone && rng_.PerMille(message.priv ? 700 : 400);
  message.deld = rng_.PerMille(80);
  message.perm = rng_.PerMille(40);
  message.from_address = {};
  message.to_address = {};
  if (message.echo) {
    message.from_address = {static_cast<std::int16_t>(1 + rng_.Below(4)),
                            static_cast<std::int16_t>(100 + rng_.Below(900)),
                            static_cast<std::int16_t>(1 + rng_.Below(999)),
                            static_cast<std::int16_t>(rng_.PerMille(200) ? 1 + rng_.Below(9) : 0)};
    if (conference_.netmail)
      message.to_address = {1, static_cast<std::int16_t>(100 + rng_.Below(900)),
                            static_cast<std::int16_t>(1 + rng_.Below(999)), 0};
  }

  // Drawn in every release, so that the others get the same messages.
  const bool attach = rng_.PerMille(25);
  message.attached.clear();
  if (attach && attachments_.enabled && attachments_.given < kMaxAttachments &&
      conference_attachments_ < kMaxAttachmentsPerConference) {
    char name[24];
    std::snprintf(name, sizeof name, "ATT%05d.ZIP", ++attachments_.given);
    message.attached = name;
    ++conference_attachments_;
  }

  if (made_ == conference_.empty_text_index) {
    // A lone NUL is one empty line; an empty string would hold no line at all.
    message.text.assign(1, '\0');
  } else {
    const TextContext context{message.from, message.to, reply, message.echo};
    MakeMessageText(rng_, shape_, context, message.text);
  }
  conference_.highest = message.number;
  ++made_;
  return true;
}

std::string AttachmentContent(const ConferencePlan& conference, const SampleMessage& message) {
  return "Attachment " + message.attached + " of message " + std::to_string(message.number) +
         " in conference " + std::to_string(conference.number) + "\r\n";
}
