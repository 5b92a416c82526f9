// ORVMSG: reads, exports and posts the messages of a 5.0 installation from
// the host. Runs in the main BBS directory, beside on-line nodes: reading
// and exporting write nothing and take no lock; posting, deleting and
// undeleting take the suite's run lock and hold only what they change.
//
// Exit status: 0 done; 1 could not be done (not an installation, another
// release, bad arguments, no such conference or message, a post refused or
// not written, another program changing the installation), nothing
// written; 2 done, but texts or conferences that could not be read whole
// were left out or shown as far as they went (each named on stderr).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "dos/console_text.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "dos/run_lock.h"
#include "exporter.h"
#include "flag_changer.h"
#include "installation/release.h"
#include "listing.h"
#include "message_base_reader.h"
#include "message_view.h"
#include "messages/post_journal.h"
#include "poster.h"
#include "records/text.h"
#include "text_problems.h"

namespace {

constexpr int kStatusNotDone = 1;
constexpr int kStatusSomeUnread = 2;
// A message's text is at most 40000 bytes; input beyond this is refused
// without being read further.
constexpr std::size_t kMaxInputBytes = 1 << 20;

int Fail(const std::string& line) {
  std::fprintf(stderr, "orvmsg: ");
  dos::WriteText(stderr, line);
  std::fputs("\n", stderr);
  return kStatusNotDone;
}

// The text to post, from a file or stdin; nothing (with `error`) when it
// cannot be read or is far too long.
std::optional<std::string> ReadInput(const std::string& file_name, std::string& error) {
  const bool from_stdin = file_name.empty() || file_name == "-";
  std::FILE* file = from_stdin ? stdin : std::fopen(file_name.c_str(), "rb");
  if (file == nullptr) {
    error = file_name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string input;
  char block[65536];
  std::size_t got;
  while (input.size() <= kMaxInputBytes && (got = std::fread(block, 1, sizeof block, file)) > 0) {
    input.append(block, got);
  }
  const bool failed = std::ferror(file) != 0;
  if (!from_stdin) std::fclose(file);
  if (failed) {
    error = (from_stdin ? std::string("stdin") : file_name) + " cannot be read";
    return std::nullopt;
  }
  if (input.size() > kMaxInputBytes) {
    error = "the text is far longer than the 40000 bytes a message may hold";
    return std::nullopt;
  }
  return input;
}

// A name or subject typed in the locale's character set as CP437, spaces
// around it removed; nothing (with `error`) when it does not convert.
std::optional<std::string> Cp437Argument(const std::string& typed, const char* option,
                                         std::string& error) {
  std::string cp437;
  const std::string why = dos::FromInputCharset(typed, cp437);
  if (!why.empty()) {
    error = std::string(option) + ": " + why;
    return std::nullopt;
  }
  const std::size_t first = cp437.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return cp437.substr(first, cp437.find_last_not_of(' ') - first + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const MsgOptions options = ParseMsgArguments(args);
  dos::WriteInterruptedLineToStderr();  // stdout carries the messages

  // The message to post is read and checked before anything is opened.
  PostRequest request;
  if (options.command == Command::kPost) {
    std::string error;
    const std::optional<std::string> from = Cp437Argument(options.from, "--from", error);
    const std::optional<std::string> to = from ? Cp437Argument(options.to, "--to", error) : std::nullopt;
    const std::optional<std::string> subject =
        to ? Cp437Argument(options.subject, "--subject", error) : std::nullopt;
    if (!subject) return Fail(error + "; nothing was posted");
    const std::optional<std::string> input = ReadInput(options.text_file, error);
    if (!input) return Fail(error + "; nothing was posted");
    if (const std::string why = MessageTextFromInput(*input, request.text); !why.empty()) {
      return Fail("the text cannot be posted: " + why + "; nothing was posted");
    }
    request.conference = options.conference;
    request.from = *from;
    request.to = *to;
    request.subject = *subject;
    request.priv = options.priv;
    if (const std::string why = RequestProblem(request); !why.empty()) {
      return Fail(why + "; nothing was posted");
    }
  }

  // A 5.0 installation with its conferences.
  const installation::Installation installation = installation::Installation::InCurrentDirectory();
  if (const std::optional<installation::ReleaseProblem> problem =
          installation::CheckRelease50(installation)) {
    Fail(problem->line);
    if (!problem->evidence.empty()) std::fprintf(stderr, "  (%s)\n", problem->evidence.c_str());
    return kStatusNotDone;
  }
  std::string error;
  const std::optional<std::vector<messconf>> conferences = ReadConferences(installation, error);
  if (!conferences) {
    return Fail(error + (options.command == Command::kPost ? "; nothing was posted" : ""));
  }
  const auto count = static_cast<std::int64_t>(conferences->size());
  const bool one_conference = options.command != Command::kListConferences &&
                              options.command != Command::kExport;
  if (one_conference && options.conference > count) {
    return Fail("there is no conference " + std::to_string(options.conference) +
                "; MWORK/MCONF.DAT holds " + std::to_string(count));
  }

  TextProblems problems;
  switch (options.command) {
    case Command::kListConferences:
      ListConferences(installation, *conferences, problems);
      break;
    case Command::kListMessages:
      ListMessages(installation, options.conference, problems);
      break;
    case Command::kRead:
      if (!ShowMessage(installation, options.conference, (*conferences)[options.conference - 1],
                       static_cast<std::int32_t>(options.message), problems, error)) {
        return Fail(error);
      }
      break;
    case Command::kExport: {
      const std::int64_t first = options.range ? options.first : 1;
      const std::int64_t last = options.range ? options.last : count;
      if (options.range && last > count) {
        return Fail("there is no conference " + std::to_string(last) + "; MWORK/MCONF.DAT holds " +
                    std::to_string(count));
      }
      if (options.format == ExportFormat::kMbox && options.output.empty() && first != last) {
        return Fail("an mbox goes to stdout for one conference only: give /C:n, or -o DIRECTORY "
                    "for one file per conference");
      }
      dos::CatchInterruptions();
      if (!ExportConferences(installation, *conferences, first, last, options.format,
                             options.output, problems, error)) {
        if (dos::InterruptionSignal() != 0) dos::EndInterrupted("while exporting: " + error + ".");
        return Fail("the export could not be written: " + error);
      }
      break;
    }
    case Command::kPost:
    case Command::kDelete:
    case Command::kUndelete: {
      // One writer at a time; what a killed post left is taken back first.
      const std::string& mwork = installation.work_dir();
      dos::RunLock lock;
      if (lock.Take(mwork) == dos::RunLock::Result::kHeld) {
        std::fprintf(stderr, "%s\n", dos::RunLockHeldLine(mwork).c_str());
        return kStatusNotDone;
      }
      dos::CatchInterruptions();
      const msgbase::RollBackResult rolled = msgbase::RollBackUnfinishedPost(mwork);
      if (rolled.outcome == msgbase::RollBackOutcome::kFailed) return Fail(rolled.message);
      if (rolled.outcome == msgbase::RollBackOutcome::kRolledBack) {
        std::fprintf(stderr, "orvmsg: %s.\n", rolled.message.c_str());
      }
      if (options.command == Command::kPost) {
        const PostResult posted = PostMessage(installation, request, std::time(nullptr));
        if (!posted.posted) {
          if (dos::InterruptionSignal() != 0) {
            dos::EndInterrupted("while posting: " + posted.error + ".");
          }
          return Fail(posted.error);
        }
        std::printf("Posted message %d to conference %lld.\n", posted.number,
                    static_cast<long long>(options.conference));
        break;
      }
      const bool deleted = options.command == Command::kDelete;
      const FlagResult changed = SetDeletedFlag(
          installation, options.conference, static_cast<std::int32_t>(options.message), deleted);
      if (changed.outcome == FlagOutcome::kFailed) return Fail(changed.error + "; nothing was changed");
      std::printf("Message %lld of conference %lld %s.\n", static_cast<long long>(options.message),
                  static_cast<long long>(options.conference),
                  changed.outcome == FlagOutcome::kAlready
                      ? (deleted ? "was deleted already" : "was not deleted")
                      : (deleted ? "is marked deleted" : "is no longer marked deleted"));
      break;
    }
  }
  std::fflush(stdout);
  return problems.count() > 0 ? kStatusSomeUnread : 0;
}
