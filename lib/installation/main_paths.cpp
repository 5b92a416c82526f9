// The main BBS directory and the paths of its files (installation/main_paths.h).
#include "installation/main_paths.h"

namespace installation {

std::string orvtel_dir;

std::string MainDirPath(std::string_view name) {
  std::string path = orvtel_dir;
  path += '\\';
  path += name;
  return path;
}

std::string WorkPath(std::string_view name) {
  std::string path = orvtel_dir;
  path += "\\MWORK\\";
  path += name;
  return path;
}

}  // namespace installation
