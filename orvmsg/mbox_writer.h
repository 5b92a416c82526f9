// A message as an mbox entry (mboxrd): the "From " line, mail headers made
// from the BBS header, a blank line, the text in UTF-8 with its "From "
// lines quoted, and a blank line that ends the entry.
//
// From and To are "Name" <Name.Part@<conference-slug>.orvbbs.invalid> (the
// reserved .invalid domain: no real address is invented); Message-ID is
// <conference.number.installation@orvbbs.invalid>; In-Reply-To and
// References name the answered message when it is in the conference; what
// mail has no header for goes into X-OrvBBS- headers.
#pragma once

#include <string>

#include "exported_message.h"

void AppendMboxMessage(const ExportedMessage& message, std::string& out);

// "<3.17.my-bbs@orvbbs.invalid>"
std::string MessageId(std::int64_t conference, std::int64_t number, std::string_view installation);
