// Where the sample installation lives: the main BBS directory on the host and
// its DOS name through the drive map, and its subdirectories.
#pragma once

#include <string>
#include <string_view>

struct Installation {
  std::string host_dir;  // the main BBS directory on the host
  std::string dos_dir;   // its DOS path without trailing backslash, "C:\ORVBBS"

  // Host path of a file in the main directory ("" subdir) or a subdirectory;
  // an existing file is found whatever its letter case.
  std::string HostFile(std::string_view subdir, std::string_view name) const;
  // DOS path of the same file: "C:\ORVBBS\FILES\AREA1.LST".
  std::string DosFile(std::string_view subdir, std::string_view name) const;
};

// The subdirectories of an installation, as INSTALL makes them, plus FILES
// for the file lists.
inline constexpr std::string_view kSubdirectories[] = {"MWORK", "NWORK",  "DISPLAY",
                                                       "TRANSFER", "ZXTEMP", "FILES"};

// Finds the DOS name of `dir` through the drive map, then creates the
// directory and its subdirectories. Throws SampleError, creating nothing, when
// no mapped drive contains `dir`.
Installation PrepareInstallation(const std::string& dir);

// Creates `dir` (for the distribution files); returns its host path.
std::string PrepareDirectory(const std::string& dir);
