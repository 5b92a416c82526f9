/*
 * Writes a made-up distribution into one directory and adds up its bytes. Programs are a readable
 * first line followed by filler, the language file is a numbered list, and menus and help texts
 * come from the display file code. None of it depends on the run's options, so each run gives the
 * same files.
 */
#include "distribution.h"

#include <string_view>

#include "display_files.h"
#include "outfile.h"
#include "random.h"

namespace {

// The programs, with sizes around INSTALL's 61,440-byte copy block: exactly
// one block, one block and a byte, two blocks, and sizes in between.
struct Program {
  std::string_view name;
  std::int64_t size_bytes;
};
constexpr Program kPrograms[] = {
    {"BOARDSRV.EXE", 200000}, {"ZXPROT.EXE", 61440}, {"AREATOOL.EXE", 61441},
    {"ORVPACK.EXE", 48000},   {"ORVMAN.EXE", 122880}, {"NDXGEN.EXE", 9000},
    {"LISTBIN.EXE", 20000}};

// A program file: a line naming it, then bytes that depend on the name only.
std::string ProgramBytes(const Program& program, std::uint64_t index) {
  std::string bytes = std::string(program.name) + " - OrvBBS 5.0 distribution sample\r\n";
  // The seed is fixed at 0 and the index is the position in kPrograms, so reordering that table
  // changes the filler.
  SampleRandom rng = SampleRandom::For(0, SamplePart::kPrograms, index);
  while (static_cast<std::int64_t>(bytes.size()) < program.size_bytes)
    bytes.push_back(static_cast<char>(rng.Below(256)));
  bytes.resize(static_cast<std::size_t>(program.size_bytes));
  return bytes;
}

std::string LanguageText() {
  std::string text = "LANGUAGE.001 - OrvBBS 5.0 distribution sample\r\n";
  const char* const prompts[] = {"Enter your first name: ", "Enter your last name: ",
                                 "Password: ",             "Press ENTER to continue",
                                 "You have %d new messages.", "Goodbye!"};
  int number = 1;
  // Prompts are joined, not formatted, so "%d" reaches the file as it is.
  for (const char* prompt : prompts) text += std::to_string(number++) + "," + prompt + "\r\n";
  return text;
}

}  // namespace

std::int64_t WriteDistribution(const std::string& host_dir) {
  std::int64_t total_bytes = 0;
  // Writing through this keeps the returned total in step with what goes out.
  auto write = [&](std::string_view name, const std::string& bytes) {
    WriteWholeFile(host_dir + "/" + std::string(name), bytes);
    total_bytes += static_cast<std::int64_t>(bytes.size());
  };
  std::uint64_t index = 0;
  for (const Program& program : kPrograms) write(program.name, ProgramBytes(program, index++));
  write("LANGUAGE.001", LanguageText());
  // The distribution is a 5.0 one, hence the 5.0 entry form.
  for (std::string_view menu : kMenus) write(std::string(menu) + ".MNU", MenuText(menu, true));
  write("LCHAT.BBS", DisplayText("LCHAT.BBS"));
  write("FSCREEN.BBS", DisplayText("FSCREEN.BBS"));
  return total_bytes;
}
