#include "system_records.h"

#include "data/system_defaults.h"
#include "data/text.h"

sysdat1 BuildSysdat1(const BbsSettings& settings) {
  sysdat1 record = DefaultSysdat1();
  SetTextZeroFilled(record.bbsname, settings.bbs_name);
  SetTextZeroFilled(record.sysopname, settings.sysop_name);
  return record;
}

noderec BuildNodeRecord(const BbsSettings& settings) {
  noderec record = DefaultNodeRecord();
  record.maxbaud = settings.max_baud;
  record.comport = static_cast<std::int16_t>(settings.port);
  return record;
}
