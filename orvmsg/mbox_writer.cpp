/*
 * Turns one exported BBS message into an mbox entry at the end of the caller's string.
 * AppendMboxMessage writes the separator line, then the headers through Header, then the quoted
 * body, while small helpers build the values that need formatting. Nothing is kept between calls,
 * so one string can collect a whole mailbox entry after entry.
 */
#include "mbox_writer.h"

#include <optional>

#include "mail_format.h"
#include "records/text.h"

namespace {

// The flags as words, in the order of the header record.
std::string FlagWords(const messptr& header) {
  // Echo and priv set give "echo, private"; no flag set gives an empty string, on which the caller
  // leaves the header out.
  std::string words;
  const auto add = [&](bool on, const char* word) {
    if (!on) return;
    if (!words.empty()) words += ", ";
    words += word;
  };
  add(header.echo != 0, "echo");
  add(header.thread != 0, "thread");
  add(header.priv != 0, "private");
  add(header.deld != 0, "deleted");
  add(header.received != 0, "received");
  add(header.perm != 0, "permanent");
  return words;
}

// Zone 2, net 280, node 5, point 0 become "2:280/5.0": the point is written even when it is zero.
std::string NetworkAddress(std::int16_t zone, std::int16_t net, std::int16_t node,
                           std::int16_t point) {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node) + "." +
         std::to_string(point);
}

// The value goes in as it stands, so text taken from the base has to be encoded by the caller
// first.
void Header(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  out += ": ";
  out.append(value);
  out += '\n';
}

}  // namespace

// Message-ID and In-Reply-To both come from here, so a reply finds its parent only while the two
// are built from the same three parts in the same form.
std::string MessageId(std::int64_t conference, std::int64_t number, std::string_view installation) {
  return "<" + std::to_string(conference) + "." + std::to_string(number) + "." +
         std::string(installation) + "@orvbbs.invalid>";
}

void AppendMboxMessage(const ExportedMessage& message, std::string& out) {
  const messptr& header = *message.header;
  const std::string domain = std::string(message.conference_slug) + ".orvbbs.invalid";
  const std::optional<std::time_t> when = MessageTime(TextOf(header.date));

  out += "From ";
  out += LocalPart(TextOf(header.from));
  out += '@';
  out += domain;
  out += ' ';
  // The separator line needs a date, so one that cannot be read becomes time 0 here. The Date
  // header is left out in that case, and the raw text goes into X-OrvBBS-Date.
  out += FromLineDate(when.value_or(0));
  out += '\n';
  Header(out, "From", MailAddress(TextOf(header.from), domain));
  Header(out, "To", MailAddress(TextOf(header.to), domain));
  Header(out, "Subject", EncodedWords(Utf8FromCp437(TextOf(header.subject))));
  if (when) Header(out, "Date", Rfc5322Date(*when));
  Header(out, "Message-ID", MessageId(message.conference, header.number, message.installation));
  // Threading headers are written only for a parent that exists; X-OrvBBS-Reply-To below keeps the
  // number either way.
  if (header.origin != 0 && message.origin_exists) {
    const std::string parent = MessageId(message.conference, header.origin, message.installation);
    Header(out, "In-Reply-To", parent);
    Header(out, "References", parent);
  }
  Header(out, "MIME-Version", "1.0");
  Header(out, "Content-Type", "text/plain; charset=utf-8");
  Header(out, "Content-Transfer-Encoding", "8bit");
  Header(out, "X-OrvBBS-Conference",
         EncodedWords(std::to_string(message.conference) + " " +
                      Utf8FromCp437(message.conference_name)));
  Header(out, "X-OrvBBS-Number", std::to_string(header.number));
  if (header.origin != 0) Header(out, "X-OrvBBS-Reply-To", std::to_string(header.origin));
  if (!when) Header(out, "X-OrvBBS-Date", EncodedWords(Utf8FromCp437(TextOf(header.date))));
  if (const std::string flags = FlagWords(header); !flags.empty()) {
    Header(out, "X-OrvBBS-Flags", flags);
  }
  if (header.fzone || header.fnet || header.fnode || header.fpoint) {
    Header(out, "X-OrvBBS-From-Address",
           NetworkAddress(header.fzone, header.fnet, header.fnode, header.fpoint));
  }
  if (header.tzone || header.tnet || header.tnode || header.tpoint) {
    Header(out, "X-OrvBBS-To-Address",
           NetworkAddress(header.tzone, header.tnet, header.tnode, header.tpoint));
  }
  if (const std::string_view attached = TextOf(header.attached); !attached.empty()) {
    Header(out, "X-OrvBBS-Attachment", EncodedWords(Utf8FromCp437(attached)));
  }
  out += '\n';
  AppendMboxrdBody(message.text, out);
  // This blank line separates the body from the "From " line of the next entry.
  out += '\n';
}
