/*
 * Builds the DOS texts of the display files and menus from literals and writes them into the
 * sample installation. Each text is put together in memory, with control bytes and ANSI sequences
 * set between the words, and goes out as one file. DisplayText and MenuText touch no files, so the
 * distribution can take the same texts without an installation. Names tie the parts together: the
 * writers walk a list of names, and the text is chosen by comparing them.
 */
#include "display_files.h"

#include <vector>

#include "outfile.h"

namespace {

// The control bytes the BBS obeys in display files.
constexpr char kMoreOff = 0x02, kBreakOff = 0x03, kFirst = 0x04, kMoreOn = 0x05, kCity = 0x06;
constexpr char kBreakOn = 0x0E, kOriginal = 0x0F, kMore = 0x10;
constexpr char kBell = 0x07, kCtrlZ = 0x1A;

// Each entry gets its own CR LF, so an empty one makes a blank line and the text ends with a line
// break.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text.append(line).append("\r\n");
  return text;
}

// Takes the part after ESC and "[", with its final letter: "0m" resets the colours, "2J" clears
// the screen.
std::string Ansi(std::string_view code) { return "\x1b[" + std::string(code); }

// Display files of the sample installation; NEWS.ANS has no .BBS twin and
// BULLETIN.BBS ends in Ctrl-Z, as DOS editors left it.
const std::vector<std::string_view>& DisplayNames() {
  // A name added here needs a branch in DisplayText as well, or its file is written empty.
  static const std::vector<std::string_view> names = {
      "WELCOME.BBS", "WELCOME.ANS", "GOODBYE.BBS", "GOODBYE.ANS", "BULLETIN.BBS",
      "NEWUSER.BBS", "NEWS.ANS",    "LCHAT.BBS",   "FSCREEN.BBS"};
  return names;
}

// MenuText writes the key, once or twice by release, so rest starts after its comma. The view
// needs text that outlives the entry, such as a literal.
struct MenuEntry {
  char key;
  std::string_view rest;
};

}  // namespace

std::string DisplayText(std::string_view name) {
  // Strings, not chars: adding a char to a literal would move a pointer instead of joining text.
  // The braces make a string of that one byte.
  const std::string first{kFirst}, city{kCity}, more{kMore};
  // A hex escape takes in every hex digit that follows it, so a digit or a letter from A to F
  // right after one would change the byte.
  if (name == "WELCOME.BBS")
    return Lines({std::string{kBreakOff} + "Welcome to The Sample Board, " + first + "!",
                  "You are calling from " + city + ".",
                  "",
                  std::string{kMoreOff} + "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
                  "\xBA OrvBBS  \xBA",
                  "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC" + std::string{kMoreOn},
                  "Sysop: Joe Sysop     100% DOS since 1985",
                  std::string{kBreakOn} + "Original caller: " + std::string{kOriginal},
                  more});
  if (name == "WELCOME.ANS")
    return Lines({Ansi("2J") + Ansi("1;33m") + std::string{kBreakOff} + "Welcome to " +
                      Ansi("1;36m") + "The Sample Board" + Ansi("0m") + ", " + first + "!",
                  Ansi("0;32m") + "You are calling from " + city + "." + Ansi("0m"),
                  std::string{kMoreOff} + Ansi("1;34m") + "\xDB\xDB\xDB\xB2\xB2\xB1\xB1\xB0" +
                      Ansi("0m") + std::string{kMoreOn},
                  std::string{kBreakOn} + Ansi("1;37m") + "Original caller: " +
                      std::string{kOriginal} + Ansi("0m"),
                  more});
  if (name == "GOODBYE.BBS")
    return Lines({"Thanks for calling, " + first + "!" + std::string{kBell},
                  "Call again soon.", std::string{kMoreOff}});
  if (name == "GOODBYE.ANS")
    return Lines({Ansi("1;35m") + "Thanks for calling, " + first + "!" + Ansi("0m") +
                      std::string{kBell},
                  Ansi("0;36m") + "Call again soon." + Ansi("0m"), std::string{kMoreOff}});
  // Ctrl-Z is added outside Lines, so it is the last byte, with no CR LF after it.
  if (name == "BULLETIN.BBS")
    return Lines({"System bulletin", std::string{kMoreOn} + "The 2400 line is back up.",
                  "New file areas for " + city + " users.", more}) +
           std::string{kCtrlZ};
  if (name == "NEWUSER.BBS")
    return Lines({"Hello " + first + ", and welcome as a new user.",
                  std::string{kBreakOn} + "Please read the rules first." + std::string{kBreakOff},
                  more});
  // Here kMore stands before the CR LF of a text line, not on a line of its own.
  if (name == "NEWS.ANS")
    return Lines({Ansi("1;31m") + "NEWS" + Ansi("0m") + " for " + first,
                  Ansi("0;33m") + "The board moves to a faster disk." + Ansi("0m") + more});
  if (name == "LCHAT.BBS")
    return Lines({"LinkChat Help", "",
                  "  /Q      leave the chat", "  /W      who is on line",
                  "  /P n    page node n", std::string{kMore}});
  if (name == "FSCREEN.BBS")
    return Lines({"Full Screen Editor Help", "",
                  "  Ctrl-Z  save the message", "  Ctrl-K  abort",
                  "  Ctrl-Y  delete the line", std::string{kMore}});
  // An unknown name gives an empty text, not an error.
  return {};
}

std::string MenuText(std::string_view menu, bool release50) {
  std::string_view title;
  std::vector<MenuEntry> entries;
  if (menu == "MAIN") {
    title = "OrvBBS Main Menu";
    entries = {{'M', "Message Areas,MENU,MESSAGE"}, {'F', "File Areas,MENU,FILES"},
               {'B', "Bulletins,DISPLAY,BULLETIN"}, {'S', "Sysop Menu,MENU,SYSOP"},
               {'?', "Help,DISPLAY,MAINHELP"},     {'G', "Goodbye,LOGOFF"}};
  } else if (menu == "MESSAGE") {
    title = "Message Menu";
    entries = {{'R', "Read Messages,READ"}, {'E', "Enter a Message,ENTER"},
               {'S', "Scan Messages,SCAN"}, {'J', "Join a Conference,JOIN"},
               {'Q', "Main Menu,MENU,MAIN"}};
  } else if (menu == "FILES") {
    title = "File Menu";
    entries = {{'L', "List Files,LIST"},     {'D', "Download,DOWNLOAD"},
               {'U', "Upload,UPLOAD"},        {'N', "New Files Since,NEWFILES"},
               {'Q', "Main Menu,MENU,MAIN"}};
  } else {
    // Any name but the three above lands here, so a misspelt one gets the sysop menu.
    title = "Sysop Menu (100% sysop only)";
    entries = {{'U', "User Editor,USEREDIT"}, {'P', "Pack Messages,DOS,ORVPACK /R"},
               {'L', "Build FILES.BIN,DOS,LISTBIN"}, {'Q', "Main Menu,MENU,MAIN"}};
  }
  std::string text(title);
  text.append("\r\n");
  for (const MenuEntry& entry : entries) {
    text.push_back(entry.key);
    text.push_back(',');
    // 5.0 has the key twice, as in "G,G,Goodbye,LOGOFF"; older releases have "G,Goodbye,LOGOFF".
    if (release50) text.append(1, entry.key).append(",");
    text.append(entry.rest).append("\r\n");
  }
  // Older menus end with an empty line, which the 5.0 conversion drops.
  if (!release50 && menu == "SYSOP") text.append("\r\n");
  return text;
}

int WriteDisplayFiles(const Installation& installation) {
  for (std::string_view name : DisplayNames())
    WriteWholeFile(installation.HostFile("DISPLAY", name), DisplayText(name));
  return static_cast<int>(DisplayNames().size());
}

void WriteMenus(const Installation& installation, Release release) {
  for (std::string_view menu : kMenus)
    WriteWholeFile(installation.HostFile("NWORK", std::string(menu) + ".MNU"),
                   MenuText(menu, release == Release::k50));
}
