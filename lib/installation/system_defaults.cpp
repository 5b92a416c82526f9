/*
 * Builds the starting system records in memory: each function value-initializes a record, fills in
 * chosen fields and returns it, writing no file.
 */
#include "installation/system_defaults.h"

#include <string>

#include "records/text.h"

namespace installation {

sysdat1 DefaultSysdat1() {
  sysdat1 record{};
  SetText(record.bbsname, "Unnamed BBS");
  SetText(record.sysopname, "Joe Sysop");
  SetText(record.date, "01/01/90");
  SetText(record.archiver, "ZIP");
  record.set95 = 1;
  record.set105 = 60;
  record.set107 = 5;
  record.set109 = 60;
  record.set111 = 100;
  record.set113 = 10;
  record.set115 = 60;
  record.set117 = 1;
  record.set119 = 3;
  record.set125 = 1;
  record.set131 = 1;
  // FindRelease takes these as the data version words; 5 and 0 stand for release 5.0.
  record.version_major = 5;
  record.version_minor = 0;
  return record;
}

sysdat2 Sysdat2For(std::string_view main_dir) {
  sysdat2 record{};
  // A main_dir of C:\BBS becomes C:\BBS\; one already ending in a backslash would get two.
  SetText(record.maindir, std::string(main_dir) + "\\");
  return record;
}

noderec DefaultNodeRecord() {
  noderec record{};
  SetText(record.modeminit, "ATS0=0Q0E0M0V1H0S2=43X1^M");
  SetText(record.modemset, "ARQ");
  SetText(record.date, "01/01/90");
  record.set95 = 1;
  record.maxbaud = 2400;
  record.comport = 1;
  record.set109 = 1;
  record.set111 = 5;
  record.set113 = 1;
  return record;
}

}  // namespace installation
