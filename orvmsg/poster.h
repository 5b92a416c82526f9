// Appending one message to a conference beside on-line nodes.
//
// The conference's PTR, IDX and TXT are held deny-write for the time of the
// append (a file a node holds is waited for, with the waiting notice, up to
// 60 attempts) and its MCONF.DAT record under its record lock. The message
// takes the number `highest` + 1 (or one above the largest number in use,
// should a damaged header hold a higher one), `highest` becomes it; a
// conference whose headers and index records do not pair up is refused
// (orvcheck --fix mends it first); the text is stored LZSS-coded
// when that is shorter, else plain; the index record carries the name keys
// of sender and recipient; the date is today's, in the form of the last
// message's date ("MM/DD/YY", with " HH:MM" after it where the base has
// times). The post is journaled (messages/post_journal.h): killed at any point,
// it leaves the whole message or nothing once the journal is rolled back.
// The caller holds the suite's run lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "installation/installation.h"

struct PostRequest {
  std::int64_t conference = 0;
  std::string from;     // CP437, checked against the field widths
  std::string to;
  std::string subject;
  bool priv = false;
  std::string text;     // CP437 lines, each ended by NUL
};

// Field limits: a field of w bytes holds w - 1 characters.
inline constexpr std::size_t kMaxNameChars = 30;
inline constexpr std::size_t kMaxSubjectChars = 40;

// What is wrong with a request before anything is opened: an empty or
// overlong name, an overlong subject, a text beyond the BBS's limits. Empty
// when it may be posted.
std::string RequestProblem(const PostRequest& request);

struct PostResult {
  bool posted = false;
  std::int32_t number = 0;
  std::string error;  // when not posted: why (nothing was written)
};

PostResult PostMessage(const installation::Installation& installation, const PostRequest& request,
                       std::time_t now);

// Text read from a file or stdin in the locale's character set as the
// text of a message: CP437 lines ended by NUL ("\n" and "\r\n" end lines;
// a last line without one is ended too). Empty when it converts; otherwise
// why not, naming the line.
std::string MessageTextFromInput(std::string_view input, std::string& text);
