// libFuzzer target: any bytes as a display file, converted by CTLTOVAR's
// converter (headless screen) in a temporary directory. Afterwards the file
// holds either its old bytes or exactly the conversion (the text up to a
// Ctrl-Z, CRs dropped, control codes as @-variables, lines ended CR LF), and
// a converted file's backup holds the old bytes; a file without control
// codes keeps its old bytes and gets no backup.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "control_codes.h"
#include "convert_file.h"
#include "panes.h"
#include "ui/ui.h"

namespace {

ConverterScreen* screen = nullptr;
std::string work_dir;  // the temporary directory the files are converted in

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Converted(const std::string& old_text) {
  std::string text;
  for (const char c : old_text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1A) break;
    if (byte == '\r') continue;
    if (const char* variable = VariableFor(byte)) text += variable;
    else if (byte == '\n') text += "\r\n";
    else text += c;
  }
  return text;
}

// Whether the text up to a Ctrl-Z holds a byte of the conversion table.
bool HoldsControlCode(const std::string& old_text) {
  for (const char c : old_text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1A) return false;
    if (VariableFor(byte) != nullptr) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  work_dir = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
             "/ctltovar-fuzz-XXXXXX";
  if (::mkdtemp(work_dir.data()) == nullptr || ::chdir(work_dir.c_str()) != 0) std::abort();
  std::atexit([] { std::filesystem::remove_all(work_dir); });
  ::setenv("ORVBBS_UI", "headless", 1);
  UISIV2();
  screen = new ConverterScreen;
  screen->Open();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string old_text(reinterpret_cast<const char*>(data), size);
  std::filesystem::remove("FUZZ.BB$");
  std::ofstream("FUZZ.BBS", std::ios::binary | std::ios::trunc) << old_text;
  {
    Converter converter(*screen, [](const FileResult&) {});
    converter.ConvertBothFiles("FUZZ");
    converter.Finish();
  }
  const std::string now = ReadAll("FUZZ.BBS");
  if (!HoldsControlCode(old_text)) {
    if (now != old_text || std::filesystem::exists("FUZZ.BB$")) std::abort();
    return 0;
  }
  if (now == old_text) return 0;
  if (now != Converted(old_text) || ReadAll("FUZZ.BB$") != old_text) std::abort();
  return 0;
}
