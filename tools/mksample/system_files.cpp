/*
 * Writes the three system records, each as a file holding a single raw record. The contents start
 * from the shared installation defaults; only SYSDAT1.DAT is then adjusted to the options, and
 * SYSDAT2.DAT is derived from the DOS directory.
 */
#include "system_files.h"

#include "installation/system_defaults.h"
#include "outfile.h"
#include "records/text.h"

namespace {

struct DataVersion {
  std::int16_t major, minor;
};

// The 4.x layout is stored as version 4.1; the other releases keep their own numbers.
DataVersion VersionOf(Release release) {
  switch (release) {
    case Release::k50: return {5, 0};
    case Release::k4x: return {4, 1};
    case Release::k33: return {3, 3};
    case Release::k21: return {2, 1};
  }
  // Reached only by a value outside the enumerators.
  return {5, 0};
}

sysdat1 SystemRecord(const Options& options) {
  sysdat1 record = installation::DefaultSysdat1();
  SetTextZeroFilled(record.bbsname, kSampleBbsName);
  record.aliases = options.aliases ? 1 : 0;
  const DataVersion version = VersionOf(options.release);
  record.version_major = version.major;
  record.version_minor = version.minor;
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
  // Takes the DOS path, whose length PrepareInstallation has already limited to fit this record.
  WriteRecordFile(installation.HostFile("", "SYSDAT2.DAT"),
                  installation::Sysdat2For(installation.dos_dir));
  WriteRecordFile(installation.HostFile("", "NODE.DAT"), installation::DefaultNodeRecord());
}
