// orvmsg's command line: one command and its arguments.
//
//   list [N]
//   read N M
//   export [--format mbox|json] [/C:n | /C:n-m] [-o PATH]
//   post N --from NAME --to NAME --subject TEXT [--private] [FILE | -]
//   delete N M | undelete N M
//
// Usage and version requests are answered as every program of the suite
// answers them (dos/command_line.h); anything else that does not fit is
// refused with a line saying why, the usage on stderr and status 1, before
// anything is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Command { kListConferences, kListMessages, kRead, kExport, kPost, kDelete, kUndelete };
enum class ExportFormat { kMbox, kJson };

struct MsgOptions {
  Command command = Command::kListConferences;
  std::int64_t conference = 0;  // N
  std::int64_t message = 0;     // M
  // export
  ExportFormat format = ExportFormat::kMbox;
  bool range = false;           // /C given
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::string output;           // -o PATH; empty: stdout
  // post
  std::string from;             // as typed, in the locale's character set
  std::string to;
  std::string subject;
  bool priv = false;
  std::string text_file;        // empty or "-": stdin
};

extern const char* const kUsageText;

// The options of the command line; ends the program for usage requests and
// for arguments that do not fit.
MsgOptions ParseMsgArguments(const std::vector<std::string>& args);
