// The pieces of a mail message made from a BBS message: UTF-8 from CP437,
// addresses under the reserved .invalid domain, RFC 2047 encoded words,
// RFC 5322 and ISO 8601 dates from a header's date, and the mboxrd quoting
// of a body's "From " lines. Pure functions, so that tests can call them.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// CP437 text as UTF-8 (every byte one glyph; bytes below 0x80 stay).
std::string Utf8FromCp437(std::string_view cp437);
void AppendUtf8FromCp437(std::string_view cp437, std::string& out);

// A name for a DNS label or a file: ASCII letters and digits in lower case,
// every other run of characters one '-', none at either end; `fallback`
// when nothing is left ("General Discussion!" -> "general-discussion").
std::string Slug(std::string_view cp437, std::string_view fallback);

// The local part of a made-up address: the name's words joined by '.',
// keeping the characters an atom may hold ("John Smith" -> "John.Smith");
// "unknown" when nothing is left.
std::string LocalPart(std::string_view cp437_name);

// A header value: as it is when it is printable ASCII, else RFC 2047
// encoded words (UTF-8, base64), each at most 75 characters, separated by
// a folding "\n ".
std::string EncodedWords(std::string_view utf8);

// "Name" <Local.Part@domain>, the display name quoted (or encoded words
// when it is not ASCII).
std::string MailAddress(std::string_view cp437_name, std::string_view domain);

// The moment of a header's date: "MM/DD/YY" with an optional " HH:MM" or
// " HH:MM:SS" after it, the year by the two-digit rule (80-99 19xx, 00-79
// 20xx), in the local time zone. Nothing when the date is not a real one.
std::optional<std::time_t> MessageTime(std::string_view date_field);

// "Sun, 15 Dec 2024 09:30:00 +0100" (RFC 5322), local time.
std::string Rfc5322Date(std::time_t when);
// "Sun Dec 15 09:30:00 2024", the date of an mbox "From " line, local time.
std::string FromLineDate(std::time_t when);
// "2024-12-15T09:30:00+01:00" (ISO 8601), local time.
std::string Iso8601(std::time_t when);

// Appends a message's text to an mbox as its body, in one pass: each of its
// CP437 lines (each ended by NUL, as stored; a last line without one is
// ended too) in UTF-8 and ended by "\n", in the mboxrd form: a line that
// starts with any number of '>' and then "From " gets one more '>' in front.
void AppendMboxrdBody(std::string_view nul_lines, std::string& out);
