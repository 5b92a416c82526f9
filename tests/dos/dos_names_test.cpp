// The directory paths DOS can name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos_names.h"

namespace {

// Checks the text that explains why DOS cannot name a directory path, with an empty text for a
// path it can name. One table pairs paths with their exact messages, so a change of wording fails
// here as much as a change of rule. This helper builds the paths that sit at the length limit.
std::string Repeated(std::string text, const std::string& part, int times) {
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

struct NameCase {
  std::string path;
  std::string problem;  // empty: DOS can name it
};

TEST(DosDirectoryProblem, NamesDosAllowsAndWhyOthersFail) {
  const std::string no_root =
      "it must start with a drive letter, a colon and a backslash (for example C:\\ORVBBS)";
  // Seven parts of nine characters after "C:\" make 3 + 63 = 66 characters, which still pass with
  // the closing backslash counted; one more "A" makes 67 and fails. Where a name holds two
  // forbidden characters, as in "BBS*?", the message names the first. One backslash at the end is
  // allowed, a second one makes an empty name.
  const std::vector<NameCase> cases = {
      {"C:\\ORVBBS", ""},
      {"C:\\ORVBBS\\", ""},
      {"d:\\bbs\\node.1\\x", ""},
      {"C:\\A1!#$%&'\\()-@^_`{\\}~.X_Y", ""},
      {"C:\\12345678.123", ""},
      {"C:\\", ""},
      {Repeated("C:\\", "AAAAAAAA\\", 7), ""},
      {"ORVBBS", no_root},
      {"\\ORVBBS", no_root},
      {"C:ORVBBS", no_root},
      {"C:", no_root},
      {"1:\\BBS", no_root},
      {"C:\\MY BBS", "\"MY BBS\" holds a space, which DOS does not allow in a name"},
      {"C:\\BBS*?", "\"BBS*?\" holds the character \"*\", which DOS does not allow in a name"},
      {"C:\\A+B", "\"A+B\" holds the character \"+\", which DOS does not allow in a name"},
      {"C:\\A/B", "\"A/B\" holds the character \"/\", which DOS does not allow in a name"},
      {"C:\\A\xE9", "\"A\xE9\" holds the character \"\xE9\", which DOS does not allow in a name"},
      {"C:\\VERYLONGNAME", "\"VERYLONGNAME\" is longer than DOS allows (8 characters, 3 more after a dot)"},
      {"C:\\BBS.DATA", "\"BBS.DATA\" is longer than DOS allows (8 characters, 3 more after a dot)"},
      {"C:\\A.B.C", "\"A.B.C\" has more than one dot"},
      {"C:\\.BBS", "\".BBS\" has no name before its dot"},
      {"C:\\BBS\\..", "\"..\" is not a directory name"},
      {"C:\\BBS\\.\\X", "\".\" is not a directory name"},
      {"C:\\\\BBS", "it has an empty name between two backslashes"},
      {"C:\\BBS\\\\", "it has an empty name between two backslashes"},
      {Repeated("C:\\", "AAAAAAAA\\", 7) + "A", "it is longer than the 66 characters DOS allows"},
  };
  for (const NameCase& c : cases) {
    // The path is added to a failure, since several cases share one message and the message alone
    // would not tell them apart.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos::DosDirectoryProblem(c.path), c.problem);
  }
}

}  // namespace
