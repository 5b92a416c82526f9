/*
 * Turns the argument list into one MsgOptions, or ends the program with a reason and the usage
 * text. The first argument picks the command, and a helper for that command reads the rest and
 * sets only the fields it uses, leaving the others at their defaults. The helpers don't return
 * errors: they call a function that exits, so code after a check can rely on what was checked.
 */
#include "command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "dos/command_line.h"

const char* const kUsageText =
    "OrvMsg 5.0 - reads, exports and posts the messages of an OrvBBS (R) installation\n"
    "\n"
    "Usage (run in the main BBS directory):\n"
    "  orvmsg list                  the conferences\n"
    "  orvmsg list N                the messages of conference N\n"
    "  orvmsg read N M              message M of conference N, with its text\n"
    "  orvmsg export [--format mbox|json] [/C:n | /C:n-m] [-o PATH]\n"
    "                               mbox: one file per conference into directory\n"
    "                               PATH (stdout: one conference); json: JSON\n"
    "                               Lines, one object per message, to PATH or stdout\n"
    "  orvmsg post N --from NAME --to NAME --subject TEXT [--private] [FILE | -]\n"
    "                               appends a message to conference N, its text\n"
    "                               from FILE or stdin\n"
    "  orvmsg delete N M            marks message M of conference N deleted\n"
    "  orvmsg undelete N M          takes the mark away again\n"
    "\n"
    "Reading and exporting write nothing, and nodes may be on line; so may they\n"
    "while a message is posted, deleted or undeleted.\n"
    "Exit status: 0 done, 1 could not be done (nothing written), 2 done, but\n"
    "some texts could not be read whole (each named on stderr).\n";

namespace {

// Being [[noreturn]], this lets callers go straight on after a failed test without a return of
// their own. Status 1 is the one the usage text gives for nothing written.
[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "orvmsg: %s\n\n%s", why.c_str(), kUsageText);
  std::exit(1);
}

[[noreturn]] void Unknown(const std::string& arg) { Refuse("unknown argument \"" + arg + "\""); }

// Accepts digits only, so a sign, a space or a decimal point is refused, while leading zeros are
// fine: "007" is 7.
std::int64_t PositiveNumber(const std::string& arg, const char* what) {
  // Nine digits give at most 999999999, so the sum below cannot overflow and the result would fit
  // 32 bits too.
  if (arg.empty() || arg.size() > 9) Refuse(std::string(what) + " must be a number from 1, not \"" + arg + "\"");
  std::int64_t value = 0;
  for (const char c : arg) {
    // isdigit is undefined for negative values, which a plain char above 127 can have; hence the
    // cast.
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      Refuse(std::string(what) + " must be a number from 1, not \"" + arg + "\"");
    }
    // "42" gives 4, then 4 x 10 + 2 = 42.
    value = value * 10 + (c - '0');
  }
  // Zero gets past the digit test, as "0" or "000", and is caught here.
  if (value < 1) Refuse(std::string(what) + " must be a number from 1, not \"" + arg + "\"");
  return value;
}

// The conference and message numbers of "read N M", "delete N M", ...
void ConferenceAndMessage(const std::vector<std::string>& rest, MsgOptions& options) {
  // The count is settled before either number is read, so `rest[0]` and `rest[1]` exist below.
  if (rest.size() < 2) Refuse("the command needs a conference and a message number");
  if (rest.size() > 2) Unknown(rest[2]);
  options.conference = PositiveNumber(rest[0], "the conference");
  options.message = PositiveNumber(rest[1], "the message");
}

// The arguments may come in any order, and a repeated one replaces the earlier value. Without a /C
// argument `range` stays false and `first` and `last` stay 0, so the caller has to test `range`
// before using them.
void ExportArguments(const std::vector<std::string>& rest, MsgOptions& options) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    if (arg == "--format" || arg == "-o") {
      if (i + 1 == rest.size()) Refuse(arg + " needs a value");
      // Steps over the value, so that the loop does not take it for an argument. It is taken as it
      // stands, even if it starts with a dash.
      const std::string& value = rest[++i];
      if (arg == "-o") {
        options.output = value;
      } else if (value == "mbox") {
        options.format = ExportFormat::kMbox;
      } else if (value == "json") {
        options.format = ExportFormat::kJson;
      } else {
        Refuse("--format is mbox or json, not \"" + value + "\"");
      }
    } else if (const auto range = dos::ConferenceRange(arg)) {
      options.range = true;
      options.first = range->first;
      options.last = range->second;
    } else {
      Unknown(arg);
    }
  }
}

// The conference has to come first; the options and the one text file may follow in any order.
void PostArguments(const std::vector<std::string>& rest, MsgOptions& options) {
  if (rest.empty()) Refuse("post needs a conference number");
  options.conference = PositiveNumber(rest[0], "the conference");
  // These record that an option was given, not that its value has text: an empty subject passes
  // the test at the end, a missing one does not.
  bool from = false, to = false, subject = false, file = false;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    if (arg == "--from" || arg == "--to" || arg == "--subject") {
      if (i + 1 == rest.size()) Refuse(arg + " needs a value");
      const std::string& value = rest[++i];
      if (arg == "--from") options.from = value, from = true;
      if (arg == "--to") options.to = value, to = true;
      if (arg == "--subject") options.subject = value, subject = true;
    } else if (arg == "--private") {
      options.priv = true;
    } else if (!file && (arg == "-" || !arg.starts_with("-"))) {
      options.text_file = arg;
      file = true;
    } else {
      Unknown(arg);
    }
  }
  if (!from || !to || !subject) Refuse("post needs --from, --to and --subject");
}

}  // namespace

MsgOptions ParseMsgArguments(const std::vector<std::string>& args) {
  // Comes before the test for a missing command, so that usage and version requests are answered
  // rather than refused.
  dos::CheckCommandLine(args, {"orvmsg", "5.0", kUsageText},
                        [](std::string_view) { return true; });
  if (args.empty()) Refuse("a command is needed");
  MsgOptions options;
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "list") {
    // A plain "list" needs no assignment, since listing the conferences is the default command.
    if (rest.size() > 1) Unknown(rest[1]);
    if (!rest.empty()) {
      options.command = Command::kListMessages;
      options.conference = PositiveNumber(rest[0], "the conference");
    }
  } else if (command == "read" || command == "delete" || command == "undelete") {
    options.command = command == "read"     ? Command::kRead
                      : command == "delete" ? Command::kDelete
                                            : Command::kUndelete;
    ConferenceAndMessage(rest, options);
  } else if (command == "export") {
    options.command = Command::kExport;
    ExportArguments(rest, options);
  } else if (command == "post") {
    options.command = Command::kPost;
    PostArguments(rest, options);
  } else {
    Unknown(command);
  }
  return options;
}
