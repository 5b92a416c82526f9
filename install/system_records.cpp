#include "system_records.h"

#include <cstring>

#include "data/text.h"

sysdat1 BuildSysdat1(const BbsSettings& settings) {
  sysdat1 record;
  std::memset(&record, 0, sizeof record);
  SetTextZeroFilled(record.bbsname, settings.bbs_name);
  SetTextZeroFilled(record.sysopname, settings.sysop_name);
  SetTextZeroFilled(record.date, "01/01/90");
  SetTextZeroFilled(record.archiver, "ZIP");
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
  record.version_major = 5;
  record.version_minor = 0;
  return record;
}

sysdat2 BuildSysdat2(const std::string& main_dir) {
  sysdat2 record;
  std::memset(&record, 0, sizeof record);
  SetTextZeroFilled(record.maindir, main_dir + "\\");
  return record;
}

noderec BuildNodeRecord(const BbsSettings& settings) {
  noderec record;
  std::memset(&record, 0, sizeof record);
  SetTextZeroFilled(record.modeminit, "ATS0=0Q0E0M0V1H0S2=43X1^M");
  SetTextZeroFilled(record.modemset, "ARQ");
  SetTextZeroFilled(record.date, "01/01/90");
  record.set95 = 1;
  record.maxbaud = settings.max_baud;
  record.comport = static_cast<std::int16_t>(settings.port);
  record.set109 = 1;
  record.set111 = 5;
  record.set113 = 1;
  return record;
}
