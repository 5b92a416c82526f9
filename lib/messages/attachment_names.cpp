/*
 * Decides whether a name may be an attachment, first by its shape and then by comparing its
 * upper-case form with the names reserved for the system's own files. Both tests work on the text
 * alone; no file is looked up.
 */
#include "messages/attachment_names.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace msgbase {

namespace {

bool IsDataFileName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The stem ends at the first dot, so "mconf.dat.old" has the stem MCONF and is refused too.
  // Without a dot, find gives npos and the whole name is the stem.
  const std::string_view stem = std::string_view(upper).substr(0, upper.find('.'));
  const bool conference_file =
      stem.size() == 5 && stem[0] == 'M' &&
      std::all_of(stem.begin() + 1, stem.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  static constexpr std::string_view kOwnFiles[] = {
      "FILES.BIN",    "ORVPACK.JNL",  "ORVPACK.RUN",  "ORVPACK.LRD", "ORVPACK.LRP",
      "ORVCHECK.JNL", "ORVMSG.JNL",
      "UP21TO30.JNL", "UP33TO40.JNL", "UP4XTO50.JNL"};
  // LANGUAGE.nnn are the BBS's language files, which the installer puts
  // into MWORK.
  return conference_file || stem == "MCONF" || stem == "USERS" || stem == "ALIAS" ||
         stem == "FAREA" || stem == "LANGUAGE" || std::find(std::begin(kOwnFiles), std::end(kOwnFiles), upper) !=
                                std::end(kOwnFiles);
}

}  // namespace

bool IsAttachmentName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return name.find_first_of(":/\\") == std::string_view::npos && !IsDataFileName(name);
}

}  // namespace msgbase
