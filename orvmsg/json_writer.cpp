#include "json_writer.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "data/text.h"
#include "mail_format.h"

void AppendJsonMessage(const ExportedMessage& message, std::string& out) {
  const messptr& header = *message.header;
  const auto text = [](std::string_view cp437) { return Utf8FromCp437(cp437); };
  nlohmann::ordered_json line;
  line["conference"] = message.conference;
  line["conference_name"] = text(message.conference_name);
  line["number"] = header.number;
  line["date"] = text(TextOf(header.date));
  const std::optional<std::time_t> when = MessageTime(TextOf(header.date));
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
  line["fzone"] = header.fzone;
  line["fnet"] = header.fnet;
  line["fnode"] = header.fnode;
  line["fpoint"] = header.fpoint;
  line["tzone"] = header.tzone;
  line["tnet"] = header.tnet;
  line["tnode"] = header.tnode;
  line["tpoint"] = header.tpoint;
  line["offset"] = header.offset;
  line["origin"] = header.origin;
  line["attached"] = text(TextOf(header.attached));
  line["text"] = text(message.text);
  out += line.dump();
  out += '\n';
}
