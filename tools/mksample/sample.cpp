/*
 * Builds an installation in a fixed order and counts what was made. The cast, the conference plans
 * and the area plans are each made once and handed on, so that the messages, file lists and user
 * files describe the same people, conferences and areas. PrintSummary only formats the counts.
 */
#include "sample.h"

#include "conferences.h"
#include "display_files.h"
#include "file_areas.h"
#include "system_files.h"
#include "users.h"

SampleSummary BuildInstallation(const Installation& installation, const Options& options) {
  SampleSummary summary;
  WriteSystemFiles(installation, options);

  Cast cast = MakeCast(options);
  std::vector<ConferencePlan> conferences = PlanConferences(options);
  // Takes the plans and the cast as modifiable references, so it has to run before WriteUserFiles,
  // which receives both.
  summary.messages = WriteMessageBase(installation, options, conferences, cast);

  const std::vector<AreaPlan> areas = PlanFileAreas(options);
  summary.list_lines = WriteFileAreas(installation, options, areas);
  // Needs the cast, the conferences and the areas, and so comes after all three are settled.
  WriteUserFiles(installation, options, cast, conferences, areas);

  summary.display_files = WriteDisplayFiles(installation);
  WriteMenus(installation, options.release);

  summary.conferences = static_cast<std::int64_t>(conferences.size());
  // Counts planned messages, so conferences with empty or absent files are left out when their
  // plan has none.
  for (const ConferencePlan& conference : conferences)
    if (conference.messages > 0) ++summary.conferences_with_messages;
  summary.users = static_cast<std::int64_t>(cast.names.size());
  summary.areas = static_cast<std::int64_t>(areas.size());
  return summary;
}

void PrintSummary(std::ostream& out, const Installation& installation, const Options& options,
                  const SampleSummary& summary) {
  const MessageBaseSummary& m = summary.messages;
  out << "Release " << ReleaseName(options.release) << " installation in "
      << installation.host_dir << " (" << installation.dos_dir << "), seed " << options.seed
      << "\n";
  out << "  " << summary.conferences << " conferences, " << summary.conferences_with_messages
      << " with messages: " << m.messages << " messages, " << m.text_bytes << " text bytes";
  // Counts that are zero are left out of the line, as shared texts are for a release that has
  // none.
  if (m.lzss_texts > 0) out << ", " << m.lzss_texts << " texts LZSS coded";
  if (m.shared_texts > 0) out << ", " << m.shared_texts << " shared texts";
  if (m.attachments > 0) out << ", " << m.attachments << " attachments";
  out << "\n";
  out << "  " << summary.users << " users" << (options.aliases ? " with aliases" : "") << ", "
      << summary.areas << " file areas (" << summary.list_lines << " list lines), "
      << summary.display_files << " display files, 4 menus\n";
}
