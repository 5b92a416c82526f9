/*
 * Supplies the sample's names, subjects and words from fixed tables and builds whole message texts
 * from them. Person and handle names are computed from an index alone, so they repeat from run to
 * run without a generator. The other pickers and MakeMessageText draw from the caller's
 * SampleRandom, so the order of the draws decides the result. A message is a greeting, optional
 * quoted lines, paragraphs of random words and a closing, cut to a size drawn at the start.
 */
#include "vocabulary.h"

#include <algorithm>

namespace {

// A hex escape takes in every hex digit that follows it, so the letter after one must not be 0-9
// or a-f; here r, o and similar letters end it. "Joe" must stay first here, and "Sysop" first
// among the last names, for number 0 to spell the sysop's name.
const char* const kFirstNames[] = {
    "Joe",     "Mary",   "Bob",     "Linda",  "Steve",   "Karen",  "Dave",   "Susan",
    "Mike",    "Nancy",  "Tom",     "Lisa",   "Bill",    "Donna",  "Jim",    "Carol",
    "Rick",    "Sandra", "Gary",    "Janet",  "Larry",   "Brenda", "Frank",  "Diane",
    "Ed",      "Ruth",   "Walt",    "Helen",  "Chuck",   "Joyce",  "Ken",    "Gloria",
    "J\x81rgen", "Ren\x82", "Fran\x87ois", "Bj\x94rn", "Al", "Pat", "Chris", "Terry"};
const char* const kLastNames[] = {
    "Sysop",    "Smith",    "Johnson",  "Miller",   "Davis",    "Wilson",  "Moore",
    "Taylor",   "Anderson", "Thomas",   "Jackson",  "White",    "Harris",  "Martin",
    "Thompson", "Garcia",   "Clark",    "Lewis",    "Walker",   "Hall",    "Allen",
    "Young",    "King",     "Wright",   "Scott",    "Green",    "Baker",   "Adams",
    "Nelson",   "Hill",     "Campbell", "Mitchell", "M\x81ller", "Carter",  "Roberts",
    "O'Brien",  "Van der Berg-Hutchinson", "Phillips", "Evans", "Turner"};
constexpr std::uint32_t kFirstCount = std::size(kFirstNames);
constexpr std::uint32_t kLastCount = std::size(kLastNames);

const char* const kHandles[] = {
    "Dark Knight", "Phreak",     "Zero Cool",   "Modem Man",   "The Wizard",  "Night Owl",
    "Bit Bandit",  "Captain ZAP", "Lord Baud",  "Sector 7",    "Ansi Artist", "Data Shark",
    "Mr. 100%",    "Ghost Rider", "Byte Me",    "Turbo Pascal"};

const char* const kOutsiders[] = {"Sysop",        "All",           "Everybody",
                                  "Hank Netmail", "Fido Traveller", "Guest",
                                  "Co-Sysop",     "Area Moderator"};

const char* const kSubjects[] = {
    "Hello everybody",        "New modem, need help",    "Game of the week",
    "Is the 2400 line down?", "Files area upload",       "Looking for a door game",
    "ANSI art contest",       "Y2K and the BBS",         "My first post",
    "Pascal vs C",            "Best terminal program?",  "100% working config",
    "Net news",               "For sale: 14.4 modem",    "Question about QWK",
    "Upload ratio",           "Chat tonight?",           "Thank you sysop!",
    "Bug in the file lister", "Echomail rules",          "Weekend meeting",
    "Long distance charges",  "Hard disk crash",         "CONFIG.SYS tips"};

constexpr std::string_view kWords[] = {
    "the",    "a",       "and",     "to",     "of",      "is",      "it",      "for",
    "modem",  "board",   "file",    "message", "call",   "night",   "line",    "system",
    "upload", "download", "door",   "game",   "sysop",   "user",    "time",    "disk",
    "baud",   "fast",    "slow",    "new",    "old",     "really",  "think",   "know",
    "that",   "this",    "with",    "have",   "from",    "about",   "when",    "will",
    "program", "version", "config", "memory", "screen",  "keyboard", "printer", "network",
    "echo",   "mail",    "net",     "node",   "point",   "zone",    "please",  "thanks",
    "anyone", "problem", "works",   "again",  "tomorrow", "weekend", "caf\x82", "na\x8bve",
    "r\x82sum\x82", "Z\x81rich", "100%",  "$5",   "(yes)",   "ok,",     "well,",   "really?",
    "IBM",    "DOS",     "ANSI",    "ZMODEM", "QWK",     "FidoNet", "CP/M",    "8-bit",
    "2400",   "14400",   "k/s",     "hours",  "minutes", "BBS",     "!",       "?"};

constexpr std::string_view kFileWords[] = {
    "Shareware",  "utility", "for",       "DOS",      "with",    "source",  "code",
    "ANSI",       "editor",  "game",      "adventure", "version", "update",  "patch",
    "terminal",   "program", "archive",   "ZIP",      "ARJ",     "viewer",  "of",
    "the",        "best",    "collection", "fonts",   "EGA",     "VGA",     "drivers",
    "Sound Blaster", "door", "BBS",       "list",     "checker", "fast",    "small",
    "registered", "freeware", "(C)",      "1993",     "1996",    "docs",    "included"};

// The 27 stands for no middle initial or one of A to Z. With 40 first and 40 last names this gives
// 43200 combinations, enough for the 40000 distinct names that the header promises.
constexpr std::uint32_t kNameSpace = kFirstCount * kLastCount * 27;

// A permutation of 0 .. kNameSpace-1 that spreads neighbouring indexes.
std::uint32_t Spread(std::uint32_t index) {
  // A stride that shares no factor with kNameSpace reaches each number once before repeating, so
  // two indexes below kNameSpace never collide. Indexes 1 and 2 become 7919 and 15838. The 64-bit
  // type keeps the product from wrapping for large indexes.
  constexpr std::uint64_t kStride = 7919;  // prime, coprime to kNameSpace
  return static_cast<std::uint32_t>((index * kStride) % kNameSpace);
}

void AppendLine(std::string& text, std::string_view line) {
  text.append(line);
  text.push_back('\0');
}

// With the flag set the line is a space and a NUL, so it never puts two NULs side by side.
void AppendBlankLine(std::string& text, const TextShape& shape) {
  if (shape.blank_line_is_space) text.push_back(' ');
  text.push_back('\0');
}

// One line of words, about `width` characters, at most 79.
void MakeWordLine(SampleRandom& rng, std::size_t width, std::string& line) {
  line.clear();
  while (line.size() < width) {
    const std::string_view word = Word(rng);
    // The width is a goal and 79 the hard limit. With a width of 74 and 73 characters so far,
    // "download" would make 82, so the line ends at 73.
    if (line.size() + 1 + word.size() > 79) break;
    if (!line.empty()) line.push_back(' ');
    line.append(word);
  }
  // Keeps a width of 0 from giving an empty line.
  if (line.empty()) line = "ok";
}

}  // namespace

// Splits the spread number into first name, last name and initial, like digits of a mixed base.
// Index 1 gives 7919: 7919 % 40 is 39 (Terry), 197 % 40 is 37 (Phillips) and 7919 / 1600 is 4 (D),
// so "Terry D. Phillips".
std::string PersonName(std::uint32_t index) {
  if (index == 0) return "Joe Sysop";
  const std::uint32_t n = Spread(index);
  const std::uint32_t first = n % kFirstCount;
  const std::uint32_t last = (n / kFirstCount) % kLastCount;
  const std::uint32_t middle = n / (kFirstCount * kLastCount);
  std::string name = kFirstNames[first];
  if (middle > 0) {
    name.push_back(' ');
    name.push_back(static_cast<char>('A' + middle - 1));
    name.push_back('.');
  }
  name.push_back(' ');
  name.append(kLastNames[last]);
  // Indexes from 1 to 43199 never give number 0, but 43200 wraps round to it and would repeat the
  // sysop's name.
  if (name == "Joe Sysop") name = "Joe Sysop Jr.";
  // The cut falls in the last name, so first name and initial survive: an 8-letter first name, an
  // initial and the 23-character last name make 35 and lose 5.
  return name.substr(0, 30);
}

std::string HandleName(std::uint32_t index) {
  // There are 16 handles, and each further round adds a number: index 1 is "Phreak" and index 17
  // is "Phreak 2".
  std::string name = kHandles[index % std::size(kHandles)];
  if (const std::uint32_t round = index / std::size(kHandles); round > 0)
    name.append(" ").append(std::to_string(round + 1));
  return name;
}

// The views returned by these four pickers refer to string literals, so they stay valid for the
// whole run.
std::string_view OutsiderName(SampleRandom& rng) { return rng.Pick(kOutsiders); }
std::string_view Subject(SampleRandom& rng) { return rng.Pick(kSubjects); }
std::string_view Word(SampleRandom& rng) { return rng.Pick(kWords); }
std::string_view FileDescriptionWords(SampleRandom& rng) { return rng.Pick(kFileWords); }

void MakeMessageText(SampleRandom& rng, const TextShape& shape, const TextContext& context,
                     std::string& text) {
  text.clear();
  const std::int64_t average = std::max<std::int64_t>(shape.average_bytes, 1);
  // The size runs from a quarter to one and three quarters of the average: 600 gives 150 to 1050,
  // with 600 in the middle. std::clamp needs ordered bounds, so max_bytes must be at least 1.
  const std::int64_t target = std::clamp<std::int64_t>(
      average / 4 + rng.Between(0, average * 3 / 2), 1, shape.max_bytes);
  const std::size_t limit = static_cast<std::size_t>(target);

  // Built before the body because the paragraph loop must know how much room it takes.
  std::string closing;
  AppendBlankLine(closing, shape);
  AppendLine(closing, rng.PerMille(500) ? "Regards," : "Bye for now,");
  AppendLine(closing, std::string(context.from.substr(0, 30)));
  if (rng.PerMille(100)) AppendLine(closing, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
  if (context.echo) AppendLine(closing, " * Origin: The Sample Board (1:234/56)");

  std::string line = "Hi ";
  line.append(context.to.substr(0, 30));
  line.push_back(',');
  AppendLine(text, line);
  AppendBlankLine(text, shape);
  if (context.reply) {
    const int quoted = 1 + static_cast<int>(rng.Below(3));
    for (int i = 0; i < quoted; ++i) {
      MakeWordLine(rng, 50, line);
      line.insert(0, " > ");
      AppendLine(text, line.substr(0, 79));
    }
    AppendBlankLine(text, shape);
  }
  int lines_in_paragraph = 0;
  // The check comes before a line is added, so the last line can pass the limit; the cut below
  // deals with that. When greeting and closing already fill the limit, no paragraph is made.
  while (text.size() + closing.size() < limit) {
    MakeWordLine(rng, 55 + rng.Below(20), line);
    AppendLine(text, line);
    // The threshold is drawn anew after each line, so a paragraph has 3 to 6 lines and the shorter
    // lengths come up more often.
    if (++lines_in_paragraph >= 3 + static_cast<int>(rng.Below(4))) {
      AppendBlankLine(text, shape);
      lines_in_paragraph = 0;
    }
  }
  text.append(closing);
  if (text.size() > limit) {
    text.resize(limit);
    // The last byte kept becomes the NUL that ends the cut line. If "ab", NUL, "cd" is cut to 4
    // bytes, "c" turns into a second NUL; the loop then drops it, leaving "ab" and one NUL. The
    // text may so end up shorter than the limit.
    text.back() = '\0';
    // A cut right after a line end would leave an empty last line.
    while (text.size() >= 2 && text[text.size() - 2] == '\0') text.pop_back();
  }
}
