/*
 * Prints one message of a conference to standard output. ShowMessage finds the header by number,
 * reads the text it points to, builds the whole output in one string and writes it at the end, so
 * an error on the way leaves no half-shown message. A problem with the text alone does not stop
 * it: what could be decoded is shown and the status goes to the caller's TextProblems.
 */
#include "message_view.h"

#include <optional>

#include "dos/console_text.h"
#include "mail_format.h"
#include "message_base_reader.h"
#include "messages/message_base.h"
#include "records/text.h"

namespace {

void Field(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  // Values start in column 13: "Date" is followed by 8 spaces and "Conference" by 2. A name of 11
  // or more characters still gets one space.
  out.append(12 - std::min<std::size_t>(11, name.size()), ' ');
  out.append(value);
  out += '\n';
}

std::string Address(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point) {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node) + "." +
         std::to_string(point);
}

}  // namespace

bool ShowMessage(const installation::Installation& installation, std::int64_t conference, const messconf& record, std::int32_t number,
                 TextProblems& problems, std::string& error) {
  const std::string ptr_name = WorkLabel(msgbase::ConferenceFileName(conference, "PTR"));
  HeaderReader headers;
  // A missing header file is let through: the reader is then empty, Find returns nothing, and the
  // user is told that there is no such message.
  if (headers.Open(installation, conference) == Opened::kFailed) {
    error = ptr_name + " cannot be opened";
    return false;
  }
  const std::optional<std::int64_t> k = headers.Find(number);
  messptr header{};
  if (!k || !headers.At(*k, header)) {
    // Find and At fail in the same way for a number that is not there and for a read error;
    // failed() picks the right message.
    error = headers.failed() ? ptr_name + " cannot be read"
                             : "conference " + std::to_string(conference) + " has no message " +
                                   std::to_string(number);
    return false;
  }
  TextReader texts;
  if (!texts.Open(installation, conference)) {
    error = WorkLabel(msgbase::ConferenceFileName(conference, "TXT")) + " cannot be opened";
    return false;
  }
  const MessageText text = texts.Read(header);

  std::string out;
  Field(out, "Conference", std::to_string(conference) + " " + std::string(TextOf(record.desc)));
  std::string numbering = std::to_string(header.number);
  if (header.origin != 0) numbering += ", a reply to " + std::to_string(header.origin);
  Field(out, "Message", numbering);
  std::string date(TextOf(header.date));
  // The stored date is shown as it stands, and its parsed form is added only when it can be read
  // as a date.
  if (const std::optional<std::time_t> when = MessageTime(date)) date += " (" + Rfc5322Date(*when) + ")";
  Field(out, "Date", date);
  Field(out, "From", TextOf(header.from));
  Field(out, "To", TextOf(header.to));
  Field(out, "Subject", TextOf(header.subject));
  std::string flags;
  const auto flag = [&](bool on, const char* word) {
    if (on) flags += (flags.empty() ? "" : ", ") + std::string(word);
  };
  flag(header.priv != 0, "private");
  flag(header.deld != 0, "deleted");
  flag(header.received != 0, "received");
  flag(header.perm != 0, "permanent");
  flag(header.echo != 0, "echo");
  flag(header.thread != 0, "thread");
  Field(out, "Flags", flags.empty() ? "none" : flags);
  // One nonzero part in either address shows both, so a side that was left empty appears as
  // 0:0/0.0.
  if (header.fzone || header.fnet || header.fnode || header.fpoint || header.tzone ||
      header.tnet || header.tnode || header.tpoint) {
    Field(out, "Network", "from " + Address(header.fzone, header.fnet, header.fnode, header.fpoint) +
                              " to " + Address(header.tzone, header.tnet, header.tnode, header.tpoint));
  }
  if (!TextOf(header.attached).empty()) Field(out, "Attachment", TextOf(header.attached));
  out += '\n';
  // text.bytes is a view into the buffers of texts, which therefore has to stay alive and unread
  // until here.
  AppendLines(text.bytes, out);
  dos::WriteText(stdout, out);
  std::fflush(stdout);
  // Called with kOk too, so telling good texts from bad ones is left to Note. The result is true
  // even when the text had a problem.
  problems.Note(conference, header.number, header.offset, text.status);
  return true;
}
