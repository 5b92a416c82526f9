#include "system_files.h"

#include "data/records.h"
#include "data/text.h"
#include "outfile.h"

namespace {

struct DataVersion {
  std::int16_t major, minor;
};

DataVersion VersionOf(Release release) {
  switch (release) {
    case Release::k50: return {5, 0};
    case Release::k4x: return {4, 1};
    case Release::k33: return {3, 3};
    case Release::k21: return {2, 1};
  }
  return {5, 0};
}

sysdat1 SystemRecord(const Options& options) {
  sysdat1 record{};
  SetText(record.bbsname, kSampleBbsName);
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
  record.aliases = options.aliases ? 1 : 0;
  const DataVersion version = VersionOf(options.release);
  record.version_major = version.major;
  record.version_minor = version.minor;
  return record;
}

noderec NodeRecord() {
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

template <class Record>
void WriteRecordFile(const std::string& host_path, const Record& record) {
  OutFile file(host_path);
  file.Put(record);
  file.Close();
}

}  // namespace

void WriteSystemFiles(const Installation& installation, const Options& options) {
  WriteRecordFile(installation.HostFile("", "SYSDAT1.DAT"), SystemRecord(options));
  sysdat2 paths{};
  SetText(paths.maindir, installation.dos_dir + "\\");
  WriteRecordFile(installation.HostFile("", "SYSDAT2.DAT"), paths);
  WriteRecordFile(installation.HostFile("", "NODE.DAT"), NodeRecord());
}
