// orvcodec: the message text codecs from the command line, stdin to stdout.
//
// The whole input is read into memory and coded in one piece with the value
// forms of the codecs; inputs of any size work as far as memory goes.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dcl/dcl.h"
#include "lzss/lzss.h"

namespace {

constexpr const char* kUsage =
    "Usage: orvcodec COMMAND < input > output\n"
    "Codes message texts between stdin and stdout.\n"
    "\n"
    "Commands:\n"
    "  lzss-encode                 LZSS-code (storage method 1 of message texts)\n"
    "  lzss-decode                 decode an LZSS stream\n"
    "  implode [--binary] [--dict 1024|2048|4096]\n"
    "                              DCL implode (default: ASCII literals, 1024-byte\n"
    "                              dictionary, as message texts of 3.x use)\n"
    "  explode                     decode a DCL implode stream (any mode)\n"
    "\n"
    "Options: --help, -h, /?  this text;  --version  the version.\n"
    "Exit status: 0 done; 1 bad arguments, a damaged stream or an I/O error.\n";

constexpr const char* kVersion = "orvcodec (OrvBBS maintenance suite) 1.0\n";

// Returns the exit status, so callers can report and leave in one statement. Messages go to stderr
// because stdout carries the coded data.
int fail(const std::string& message) {
  std::fprintf(stderr, "orvcodec: %s\n", message.c_str());
  return 1;
}

// Reads stdin whole; false on a read error.
bool read_input(std::vector<char>& input) {
  char block[1 << 16];
  for (;;) {
    // A short block means end of input or an error, and ferror tells which. An input of exactly
    // 65536 bytes fills the first block and needs a second read, which returns 0.
    const std::size_t got = std::fread(block, 1, sizeof block, stdin);
    input.insert(input.end(), block, block + got);
    if (got < sizeof block) return !std::ferror(stdin);
  }
}

int write_output(std::span<const char> bytes) {
  // stdout is buffered, so a full disk may show only at the flush; without that check the program
  // could report success for lost output. Empty output passes, as 0 bytes written equals the size.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0)
    return fail("cannot write the output");
  return 0;
}

// No limit but memory on what a stream decodes to.
constexpr std::size_t kUnlimited = SIZE_MAX;

int run_lzss_encode(const std::vector<char>& input) {
  lzss::EncodeWork work;
  return write_output(lzss::Encode(input, work));
}

int run_lzss_decode(const std::vector<char>& input) {
  lzss::DecodeWork work;
  const lzss::Decoded text = lzss::Decode(input, kUnlimited, work);
  // Whatever was decoded is written before the status is checked, so a damaged stream still yields
  // its readable start, along with exit status 1. A write error is reported first.
  if (const int status = write_output(text.bytes); status != 0) return status;
  if (text.status != lzss::Status::kOk)
    return fail("damaged LZSS stream: the input ends before the end mark");
  return 0;
}

int run_implode(const std::vector<char>& input, dcl::LiteralMode mode, dcl::Dictionary dictionary) {
  dcl::ImplodeWork work;
  return write_output(dcl::Implode(input, mode, dictionary, work));
}

int run_explode(const std::vector<char>& input) {
  dcl::ExplodeWork work;
  const dcl::Exploded text = dcl::Explode(input, kUnlimited, work);
  // Same order as run_lzss_decode: output first, then the verdict on the stream.
  if (const int status = write_output(text.bytes); status != 0) return status;
  if (text.status != dcl::Status::kOk)
    return fail(std::string("damaged implode stream: ") + dcl::StatusText(text.status));
  return 0;
}

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // Help and version are looked for in every position before anything is checked, so "implode
  // --bad --help" prints the usage and returns 0.
  for (const std::string_view arg : args) {
    if (is_help(arg)) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs(kVersion, stdout);
      return 0;
    }
  }
  if (args.empty()) {
    // Without arguments the usage is an error message, so it goes to stderr and leaves stdout
    // empty.
    std::fputs(kUsage, stderr);
    return 1;
  }

  const std::string_view command = args[0];
  dcl::LiteralMode mode = dcl::LiteralMode::kAscii;
  dcl::Dictionary dictionary = dcl::Dictionary::k1024;
  // Options belong to implode alone, so "explode --binary" is refused here. A size other than the
  // three listed also falls through to the error, which then names "--dict" itself. When an option
  // is repeated, the last one counts.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (command == "implode" && args[i] == "--binary") {
      mode = dcl::LiteralMode::kBinary;
    } else if (command == "implode" && args[i] == "--dict" && i + 1 < args.size() &&
               (args[i + 1] == "1024" || args[i + 1] == "2048" || args[i + 1] == "4096")) {
      // Steps onto the size, so that the loop does not take it for another argument.
      ++i;
      dictionary = args[i] == "1024"   ? dcl::Dictionary::k1024
                   : args[i] == "2048" ? dcl::Dictionary::k2048
                                       : dcl::Dictionary::k4096;
    } else {
      return fail("unexpected argument '" + std::string(args[i]) + "' (see orvcodec --help)");
    }
  }

  const bool known = command == "lzss-encode" || command == "lzss-decode" ||
                     command == "implode" || command == "explode";
  // Checked before stdin is read, so a mistyped command fails at once instead of waiting for
  // input.
  if (!known) return fail("unknown command '" + std::string(command) + "' (see orvcodec --help)");
  std::vector<char> input;
  if (!read_input(input)) return fail("cannot read the input");
  if (command == "lzss-encode") return run_lzss_encode(input);
  if (command == "lzss-decode") return run_lzss_decode(input);
  if (command == "implode") return run_implode(input, mode, dictionary);
  // Only explode is left, because the check of `known` has turned away all other commands.
  return run_explode(input);
}
