// The main BBS directory as SYSDAT2.DAT stores it ("C:\BBS\"), made usable on
// the host. Its drive letter maps through ORVBBS_DRIVE_<letter>; when that is
// not set, the drive is inferred from the current directory if the stored
// path is the current directory's tail (C:\BBS\ run in /srv/dos/bbs makes
// drive C /srv/dos). The inferred mapping is set for the rest of the run, so
// list paths on the same drive resolve through it too.
#pragma once

#include <string>
#include <string_view>

// True when the stored main directory's drive is usable (mapped, inferred,
// or no drive letter at all); otherwise false with `message` saying which
// variable to set.
bool MapMainDirectoryDrive(std::string_view stored_dir, std::string& message);
