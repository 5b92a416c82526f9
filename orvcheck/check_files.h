// The installation's files as the checks open them, and the check every
// record file shares: whole records only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "installation/installation.h"
#include "report.h"
#include "shared_file.h"

// A file of the installation: the host directory that holds it and its DOS
// name, its host path found from them once, and the label the report names
// it by ("MWORK/M0003.PTR"). The label is for messages only.
class CheckedFile {
 public:
  // `name` in the host directory `directory`, labelled `label_prefix` + `name`.
  CheckedFile(std::string directory, std::string label_prefix, std::string_view name);

  const std::string& name() const { return name_; }
  const std::string& host() const { return host_; }
  const std::string& label() const { return label_; }

  // The file `name` in the same directory (a side file, a backup).
  CheckedFile Beside(std::string_view name) const;

 private:
  std::string directory_;
  std::string label_prefix_;
  std::string name_;
  std::string host_;
  std::string label_;
};

// MWORK\<name> and <name> in the main directory.
CheckedFile WorkFile(const installation::Installation& installation, std::string_view name);
CheckedFile MainFile(const installation::Installation& installation, std::string_view name);
bool WorkFileExists(const installation::Installation& installation, std::string_view name);

// The label of MWORK\<name> ("MWORK/<name>").
std::string WorkLabel(std::string_view name);

// Opens a file to check it: deny-none, or deny-write while it may be repaired.
// A missing file gives false and no finding (the BBS creates its data files
// empty); a file in use or unreadable gives false and a warning.
bool OpenForCheck(SharedFile& file, const CheckedFile& checked, int share, Report& report);

// A file (or part of it) that could not be read: "in use, not checked" when a
// node held it, else "could not be read, not checked" (warnings).
void ReportUnread(Report& report, const std::string& label, ReadOutcome outcome);

// The repair that moves a partial trailing record of `label` into its side
// file.
std::string TailRepair(const std::string& label);

// Whole records of `record_bytes` in the file; a partial trailing record is
// reported as an error that --fix mends by moving it to the side file.
std::int64_t WholeRecords(const ByteSource& file, std::size_t record_bytes,
                          const CheckedFile& checked, Report& report);
