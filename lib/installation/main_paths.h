// The main BBS directory a program works on and the paths of its files.
//
// `orvtel_dir` is set once at start-up to the main BBS directory, a host path
// such as /home/bbs or a DOS path ('/' and '\' both separate components); the
// paths built on it are DOS paths that dos::ResolvePath and the shared-file
// layer (dos/shared_stream.h) resolve.
#pragma once

#include <string>
#include <string_view>

namespace installation {

extern std::string orvtel_dir;

// "<orvtel_dir>\<name>" and "<orvtel_dir>\MWORK\<name>".
std::string MainDirPath(std::string_view name);
std::string WorkPath(std::string_view name);

}  // namespace installation
