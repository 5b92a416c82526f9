// A message as one line of JSON Lines: every header field by its record
// name (the flags as true / false), the conference's number and name, the
// date also in ISO 8601 ("datetime", null when the date is not a real
// one), and the text in UTF-8 with "\n" line ends.
#pragma once

#include <string>

#include "exported_message.h"

void AppendJsonMessage(const ExportedMessage& message, std::string& out);
