// The main BBS directory as SYSDAT2.DAT stores it ("C:\BBS\"), made usable on
// the host and checked against the directory a program runs in.
//
// The stored path's drive letter maps through ORVBBS_DRIVE_<letter>; when
// that is not set, the drive is inferred from the current directory if the
// stored path is the current directory's tail (C:\BBS\ run in /srv/dos/bbs
// makes drive C /srv/dos). The inferred drive is added to the installation's
// drive map for the rest of the run, so other stored paths on the same drive
// (FAREA.DAT's list paths) resolve through it too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "installation/installation.h"

namespace installation {

// Maps the stored main directory's drive in the installation's drive map
// (when the environment does not map it and it can be inferred) and checks
// that the directory it then names is the installation's main directory, so
// that a program never writes into another installation. Nothing when it is;
// otherwise the message to print: both host paths and the variable to set.
std::optional<std::string> CheckMainDirectoryIsCurrent(std::string_view stored_dir,
                                                       Installation& installation);

}  // namespace installation
