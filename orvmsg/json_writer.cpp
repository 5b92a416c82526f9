/*
 * Flattens one message into a single JSON object and appends it to the caller's string, leaving
 * what is already there. CP437 fields become UTF-8 before they reach the library, because dump()
 * throws on invalid UTF-8.
 */
#include "json_writer.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "mail_format.h"
#include "message_base_reader.h"
#include "records/text.h"

void AppendJsonMessage(const ExportedMessage& message, std::string& out) {
  const messptr& header = *message.header;
  const auto text = [](std::string_view cp437) { return Utf8FromCp437(cp437); };
  // A copy of a field of the packed record: json binds what it is given to
  // a reference, which a packed field must never be.
  const auto value = [](auto field) { return field; };
  // ordered_json keeps the keys in the order they are assigned below; plain json would sort them
  // by name.
  nlohmann::ordered_json line;
  line["conference"] = message.conference;
  line["conference_name"] = text(message.conference_name);
  line["number"] = value(header.number);
  line["date"] = text(TextOf(header.date));
  const std::optional<std::time_t> when = MessageTime(TextOf(header.date));
  // The stored date is kept above as text, so a null here loses nothing of an unreal date.
  line["datetime"] = when ? nlohmann::ordered_json(Iso8601(*when)) : nlohmann::ordered_json();
  line["from"] = text(TextOf(header.from));
  line["to"] = text(TextOf(header.to));
  line["subject"] = text(TextOf(header.subject));
  line["echo"] = header.echo != 0;
  line["thread"] = header.thread != 0;
  line["priv"] = header.priv != 0;
  line["deld"] = header.deld != 0;
  line["received"] = header.received != 0;
  line["perm"] = header.perm != 0;
  line["fzone"] = value(header.fzone);
  line["fnet"] = value(header.fnet);
  line["fnode"] = value(header.fnode);
  line["fpoint"] = value(header.fpoint);
  line["tzone"] = value(header.tzone);
  line["tnet"] = value(header.tnet);
  line["tnode"] = value(header.tnode);
  line["tpoint"] = value(header.tpoint);
  line["offset"] = value(header.offset);
  line["origin"] = value(header.origin);
  line["attached"] = text(TextOf(header.attached));
  std::string lines;
  AppendLines(message.text, lines);
  // Converting after the lines are joined is harmless to the line ends, as bytes below 0x80 pass
  // unchanged.
  line["text"] = text(lines);
  // Without an indent argument dump() writes one line and escapes newlines inside strings, so the
  // one added next is the only raw newline of the record.
  out += line.dump();
  out += '\n';
}
