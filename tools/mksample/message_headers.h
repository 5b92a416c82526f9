// A sample message in the header and index layouts of the releases.
#pragma once

#include "conferences.h"
#include "messages/namekey.h"
#include "records/records.h"
#include "records/text.h"

// The fields every release's header has (2.1's omessptr on).
template <class Header>
void FillHeaderBasics(Header& header, const SampleMessage& message, std::int32_t offset) {
  SetText(header.date, message.date);
  SetText(header.from, message.from);
  SetText(header.to, message.to);
  SetText(header.subject, message.subject);
  header.echo = message.echo;
  header.thread = message.thread;
  header.priv = message.priv;
  header.deld = message.deld;
  header.received = message.received;
  header.offset = offset;
  header.number = message.number;
  header.origin = message.origin;
}

// The fields added in 3.0 (messptr30 and messptr).
template <class Header>
void FillHeaderNetwork(Header& header, const SampleMessage& message) {
  header.perm = message.perm;
  header.fzone = message.from_address.zone;
  header.fnet = message.from_address.net;
  header.fnode = message.from_address.node;
  header.fpoint = message.from_address.point;
  header.tzone = message.to_address.zone;
  header.tnet = message.to_address.net;
  header.tnode = message.to_address.node;
  header.tpoint = message.to_address.point;
}

inline messidx IndexOf(const SampleMessage& message) {
  return messidx{msgbase::NameKey(message.from), msgbase::NameKey(message.to), message.number,
                 message.origin};
}
