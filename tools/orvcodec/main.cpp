// orvcodec: the message text codecs from the command line, stdin to stdout.
//
// Streams of any size: both codecs run over callbacks that read stdin and
// write stdout block by block, so nothing is held in memory beyond the
// codecs' own blocks (the 16-bit memory source and sink are for the
// converters' single message texts).
#include <cstdio>
#include <cstring>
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

int fail(const std::string& message) {
  std::fprintf(stderr, "orvcodec: %s\n", message.c_str());
  return 1;
}

// --- stdin / stdout in the shapes of both codecs' block functions ----------

bool output_failed = false;

unsigned short lzss_read(char* dest, unsigned short n, void*) {
  return static_cast<unsigned short>(std::fread(dest, 1, n, stdin));
}
unsigned short lzss_write(const char* src, unsigned short n, void*) {
  if (std::fwrite(src, 1, n, stdout) == n) return n;
  output_failed = true;
  return 0;
}
unsigned dcl_read(char* buf, unsigned* size, void*) {
  return static_cast<unsigned>(std::fread(buf, 1, *size, stdin));
}
void dcl_write(char* buf, unsigned* size, void*) {
  if (std::fwrite(buf, 1, *size, stdout) == *size) return;
  output_failed = true;
  *size = 0;
}

int finish_output() {
  if (std::fflush(stdout) != 0 || output_failed) return fail("cannot write the output");
  if (std::ferror(stdin)) return fail("cannot read the input");
  return 0;
}

int run_lzss(bool encode) {
  const LzssIo io{lzss_read, lzss_write, nullptr};
  std::vector<char> work(encode ? kLzssEncodeWorkBytes : kLzssDecodeWorkBytes);
  if (encode) lzss_encode_stream(work.data(), io);
  else lzss_decode_stream(work.data(), io);
  const int status = finish_output();
  if (status != 0) return status;
  if (lzss_status() == LzssStatus::truncated)
    return fail("damaged LZSS stream: the input ends before the end mark");
  return 0;
}

int run_implode(unsigned type, unsigned dict_size) {
  std::vector<char> work(kImplodeWorkBytes);
  implode(dcl_read, dcl_write, work.data(), nullptr, &type, &dict_size);
  return finish_output();
}

int run_explode() {
  std::vector<char> work(kExplodeWorkBytes);
  const DclResult result = explode(dcl_read, dcl_write, work.data(), nullptr);
  const int status = finish_output();
  if (status != 0) return status;
  if (result != DclResult::ok)
    return fail(std::string("damaged implode stream: ") + dcl_result_text(result));
  return 0;
}

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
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
    std::fputs(kUsage, stderr);
    return 1;
  }

  const std::string_view command = args[0];
  unsigned type = kDclAscii;
  unsigned dict_size = 1024;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (command == "implode" && args[i] == "--binary") {
      type = kDclBinary;
    } else if (command == "implode" && args[i] == "--dict" && i + 1 < args.size() &&
               (args[i + 1] == "1024" || args[i + 1] == "2048" || args[i + 1] == "4096")) {
      dict_size = static_cast<unsigned>(std::stoul(std::string(args[++i])));
    } else {
      return fail("unexpected argument '" + std::string(args[i]) + "' (see orvcodec --help)");
    }
  }

  static char in_buffer[1 << 16];
  static char out_buffer[1 << 16];
  std::setvbuf(stdin, in_buffer, _IOFBF, sizeof in_buffer);
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

  if (command == "lzss-encode") return run_lzss(true);
  if (command == "lzss-decode") return run_lzss(false);
  if (command == "implode") return run_implode(type, dict_size);
  if (command == "explode") return run_explode();
  return fail("unknown command '" + std::string(command) + "' (see orvcodec --help)");
}
