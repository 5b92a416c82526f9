// The command-line conventions every program of the suite shares: --help, -h
// and /? print the usage text on stdout, --version one line, and the program
// ends with status 0; an argument the program does not know is refused with
// the usage on stderr and status 1. Either way nothing has been touched: the
// check runs first thing in main.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct ProgramInfo {
  const char* name;     // as typed: "orvpack"
  const char* version;  // "5.0"
  const char* usage;    // the whole usage text, ending in a line end
};

// The one line --version prints: "orvpack (OrvBBS maintenance suite) 5.0".
std::string VersionLine(const ProgramInfo& program);

// The first line of a run's report: program, version, date and time, the
// main directory (host path) and the arguments:
// "orvpack 5.0, 2026-12-16 18:02:11, main directory /srv/bbs, arguments: /C:3 /R".
// INSTALL names the directory it works from instead (`dir_role`).
std::string RunHeading(const ProgramInfo& program, const std::vector<std::string>& args,
                       std::string_view main_dir, std::string_view dir_role = "main directory");

// Answers a usage or version request, or refuses the first argument that
// `known` does not accept (a program without arguments passes nothing), and
// then ends the program; returns when every argument is known.
void CheckCommandLine(const std::vector<std::string>& args, const ProgramInfo& program,
                      const std::function<bool(std::string_view)>& known = {});

// The conferences of a "/C:n" or "/C:n-m" switch (the letter in either
// case): n and m numbered from 1, n <= m, at most nine digits each; nothing
// for any other argument.
std::optional<std::pair<std::int64_t, std::int64_t>> ConferenceRange(std::string_view arg);

}  // namespace dos
