// The main BBS directory a program works on, the paths of its files, and the
// fatal end that the programs' data-file code shares.
//
// `orvtel_dir` is set once at start-up to the main BBS directory, a host path
// such as /home/bbs or a DOS path ('/' and '\' both separate components); the
// paths built on it are DOS paths that dos::ResolvePath and the shared-file
// layer (dos/shared_stream.h) resolve.
#pragma once

#include <string>
#include <string_view>

extern std::string orvtel_dir;

// "<orvtel_dir>\<name>" and "<orvtel_dir>\MWORK\<name>".
std::string MainDirPath(std::string_view name);
std::string WorkPath(std::string_view name);

// Ends the program with status 1 after printing `message` exactly as given on
// stderr (dos::EndFatal: in the message box too while a screen is up).
[[noreturn]] void orvlib_fatal(std::string_view message);
