/*
 * Plans the file areas of the sample and writes FAREA.DAT with one record per area, plus a text
 * list of made-up files for each. PlanFileAreas settles names and entry counts; WriteFileAreas
 * takes that plan, fills the record layout of the release, and makes and prints one entry at a
 * time. Old and new releases share MakeEntry but lay an entry out differently, the old ones
 * varying spacing and letter case by further random draws. The line count runs through the entry
 * writers by reference and becomes the result.
 */
#include "file_areas.h"

#include <cstdio>
#include <cstring>

#include "outfile.h"
#include "random.h"
#include "records/records.h"
#include "records/text.h"
#include "vocabulary.h"

namespace {

const char* const kAreaNames[] = {"General Uploads",   "Communications",   "Games & Doors",
                                  "Programming Tools", "ANSI Art Gallery", "Sysop Utilities",
                                  "Graphics and Fonts", "Text Files"};
const char* const kFileStems[] = {"TERM", "DOOR", "ZMOD", "ANSI", "EDIT", "FONT", "GAME",
                                  "QWK",  "PKZ",  "ARJ",  "VIEW", "UTIL", "BBS",  "LIST"};
const char* const kUploaders[] = {"Uploaded By: ", "UPLOADED BY: ", "uploaded by: ",
                                  "Uploaded by: "};

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kDescriptionColumns = 40;
// Must equal the width EntryColumns prints: 14 + 8 + 2 + 8 + 2.
constexpr std::size_t kEntryColumns = 34;

// One file of a list.
struct ListEntry {
  std::string name;  // 8.3, upper case
  std::string size;
  std::string date;  // MM-DD-YY
  std::string description;
  std::string uploader;  // empty when the list does not say
  bool with_file_date = false;
  int downloads = -1;    // -1 when the list does not say
};

ListEntry MakeEntry(SampleRandom& rng, const AreaPlan& area, std::int64_t index) {
  ListEntry entry;
  char name[32];
  // Stems have at most 4 letters, so with two digits each for area and index the name keeps to
  // 8.3, as in "TERM0307.ZIP" for area 3, index 7. An area is planned with at most 24 entries, so
  // the index keeps names apart within it.
  std::snprintf(name, sizeof name, "%s%02d%02d.%s", rng.Pick(kFileStems),
                area.number % 100, static_cast<int>(index % 100), rng.PerMille(700) ? "ZIP" : "ARJ");
  entry.name = name;
  entry.size = std::to_string(1000 + rng.Below(2000000));
  char date[32];
  // Days stop at 28, which exists in every month. Years run from 85 through 99 to 25: 85 + 40 =
  // 125 gives 25.
  std::snprintf(date, sizeof date, "%02d-%02d-%02d", 1 + static_cast<int>(rng.Below(12)),
                1 + static_cast<int>(rng.Below(28)), static_cast<int>((85 + rng.Below(41)) % 100));
  entry.date = date;
  // Most descriptions fit one line; some run on for two or three.
  const std::size_t wanted = rng.PerMille(100) ? 0 : 15 + rng.Below(rng.PerMille(300) ? 110 : 30);
  while (entry.description.size() < wanted) {
    if (!entry.description.empty()) entry.description.push_back(' ');
    entry.description.append(FileDescriptionWords(rng));
  }
  if (rng.PerMille(300)) entry.uploader = PersonName(1 + rng.Below(50));
  entry.with_file_date = rng.PerMille(100);
  if (rng.PerMille(150)) entry.downloads = static_cast<int>(rng.Below(300));
  return entry;
}

// Splits a description into lines of at most 40 characters at spaces.
std::vector<std::string> WrapDescription(const std::string& description) {
  std::vector<std::string> lines;
  std::string_view rest = description;
  while (!rest.empty()) {
    std::size_t cut = rest.size();
    if (cut > kDescriptionColumns) {
      // The search includes position 40, so exactly 40 characters before a space stay together. In
      // a text of 45 characters with its last space at 38, the lines get 38 and 6.
      cut = rest.rfind(' ', kDescriptionColumns);
      // A word too long for the line is cut at 40. Ruling out 0 also makes each pass take
      // something off, so the loop ends.
      if (cut == std::string_view::npos || cut == 0) cut = kDescriptionColumns;
    }
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  return lines;
}

std::string EntryColumns(const ListEntry& entry) {
  char columns[64];
  std::snprintf(columns, sizeof columns, "%-14s%8s  %8s  ", entry.name.c_str(),
                entry.size.c_str(), entry.date.c_str());
  return columns;
}

// Release 4.0 on: descriptions in lines of 40 under column 35.
void WriteEntry40(OutFile& list, const ListEntry& entry, std::int64_t& lines) {
  // Each CR LF is counted where it is added, so three description lines and an uploader come to 2
  // + 1 + 1 = 4.
  const std::vector<std::string> description = WrapDescription(entry.description);
  const std::string indent(kEntryColumns, ' ');
  std::string text = EntryColumns(entry);
  if (!description.empty()) text += description.front();
  for (std::size_t i = 1; i < description.size(); ++i) {
    text.append(kCrLf).append(indent).append(description[i]);
    ++lines;
  }
  if (!entry.uploader.empty()) {
    text.append(kCrLf).append(indent).append("Uploaded By: ").append(entry.uploader);
    ++lines;
  }
  list.Write(text.append(kCrLf));
  ++lines;
}

// Release 3.3: the description runs on in one line from column 35; further
// lines begin with spaces; uploader, file date and download lines in any
// letter case.
void WriteEntry33(OutFile& list, SampleRandom& rng, const ListEntry& entry, std::int64_t& lines) {
  // The draws here come from the same sequence as those of MakeEntry, so they shift the entries
  // that follow; lists of old and new releases need not match beyond the first entry.
  std::string text = EntryColumns(entry);
  std::string_view description = entry.description;
  // Half of the descriptions over 70 characters are split, at the last space up to position 60.
  // The others go out whole nine times in ten and are left out otherwise.
  if (description.size() > 70 && rng.PerMille(500)) {
    std::size_t cut = description.rfind(' ', 60);
    if (cut == std::string_view::npos) cut = 60;
    text.append(description.substr(0, cut));
    description.remove_prefix(cut);
    while (!description.empty() && description.front() == ' ') description.remove_prefix(1);
    text.append(kCrLf).append(1 + rng.Below(kEntryColumns), ' ').append(description);
    ++lines;
  } else if (rng.PerMille(900)) {
    text.append(description);
  } else {
    while (!text.empty() && text.back() == ' ') text.pop_back();  // no trailing blanks
  }
  if (!entry.uploader.empty()) {
    text.append(kCrLf).append(1 + rng.Below(kEntryColumns), ' ').append(rng.Pick(kUploaders));
    text.append(entry.uploader);
    ++lines;
  }
  if (entry.with_file_date) {
    text.append(kCrLf).append(kEntryColumns, ' ').append(rng.PerMille(500) ? "[File Date: " : "[FILE DATE: ");
    text.append(entry.date).append("]");
    ++lines;
  }
  if (entry.downloads >= 0) {
    text.append(kCrLf).append(kEntryColumns, ' ').append(rng.PerMille(500) ? "# Downloads: " : "# DOWNLOADS: ");
    text.append(std::to_string(entry.downloads));
    ++lines;
  }
  list.Write(text.append(kCrLf));
  ++lines;
}

template <class Record>
void FillArea(Record& record, const Installation& installation, const AreaPlan& area) {
  // Levels cycle with the number: area 1 gets 20 and 30, area 2 gets 30 and 40, area 3 gets 10 and
  // 20.
  const std::int16_t security = static_cast<std::int16_t>(10 * (1 + area.number % 3));
  const std::int16_t download_security = static_cast<std::int16_t>(security + 10);
  std::memcpy(record.bbs1, &security, sizeof security);
  std::memcpy(record.bbs1 + 2, &download_security, sizeof download_security);
  SetText(record.name, area.name);
  SetText(record.listpath, installation.DosFile("FILES", area.list_name));
}

}  // namespace

// One sequence serves all areas in order, so asking for more areas leaves the earlier ones as they
// were.
std::vector<AreaPlan> PlanFileAreas(const Options& options) {
  std::vector<AreaPlan> areas;
  SampleRandom rng = SampleRandom::For(options.seed, SamplePart::kAreas);
  for (int a = 1; a <= options.areas; ++a) {
    AreaPlan area;
    area.number = a;
    area.name = kAreaNames[static_cast<std::size_t>(a - 1) % std::size(kAreaNames)];
    if (a > static_cast<int>(std::size(kAreaNames))) area.name.append(" ").append(std::to_string(a));
    area.list_name = "AREA" + std::to_string(a) + ".LST";
    area.entries = 5 + rng.Below(20);
    areas.push_back(area);
  }
  return areas;
}

std::int64_t WriteFileAreas(const Installation& installation, const Options& options,
                            const std::vector<AreaPlan>& areas) {
  const bool old_lists = options.release == Release::k33 || options.release == Release::k21;
  OutFile farea_dat(installation.HostFile("MWORK", "FAREA.DAT"));
  std::int64_t lines = 0;
  for (const AreaPlan& area : areas) {
    if (options.release == Release::k50) {
      farea record{};
      FillArea(record, installation, area);
      farea_dat.Put(record);
    } else {
      farea_old record{};
      FillArea(record, installation, area);
      farea_dat.Put(record);
    }
    OutFile list(installation.HostFile("FILES", area.list_name));
    // Each area has its own sequence, so a change in the draws of one list leaves the others
    // alone.
    SampleRandom rng =
        SampleRandom::For(options.seed, SamplePart::kLists, static_cast<std::uint64_t>(area.number));
    for (std::int64_t i = 0; i < area.entries; ++i) {
      const ListEntry entry = MakeEntry(rng, area, i);
      if (old_lists) WriteEntry33(list, rng, entry, lines);
      else WriteEntry40(list, entry, lines);
    }
    list.Close();
  }
  farea_dat.Close();
  return lines;
}
