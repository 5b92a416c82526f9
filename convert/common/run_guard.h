// What keeps a converter run safe beside other runs and the sysop's keys:
// one run at a time per installation, and Ctrl-C, SIGTERM or a hang-up
// asking the run to stop at the next point where the files are consistent
// instead of ending it in the middle of a write.
#pragma once

#include <string>

namespace convert {

// Holds an exclusive lock on the MWORK directory for the rest of the
// process (released by the system when the process ends, also when it is
// killed), so that no two converters work on one installation at once.
// False when another run holds it, or the directory cannot be locked;
// `problem` then says which.
bool LockInstallation(const std::string& mwork, std::string& problem);

// Installs the handlers of SIGINT, SIGTERM and SIGHUP. Call before the
// screen starts, so that the screen keeps them and restores the terminal
// itself at exit.
void CatchInterruptions();

// True once one of those signals arrived.
bool Interrupted();

// "Ctrl-C", "SIGTERM" or "SIGHUP": what interrupted the run.
const char* InterruptionName();

}  // namespace convert
