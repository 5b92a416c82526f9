/*
 * Both names come from one helper, which also covers names without an extension: README and
 * "README." both give README.# and README.~ here.
 */
#include "repair_names.h"

namespace {

std::string WithLastCharacter(std::string_view name, char last) {
  std::string result(name);
  if (result.find('.') == std::string::npos) result += '.';
  if (result.back() == '.') {
    result += last;
  } else {
    result.back() = last;
  }
  return result;
}

}  // namespace

std::string SideFileName(std::string_view name) { return WithLastCharacter(name, '#'); }
std::string BackupFileName(std::string_view name) { return WithLastCharacter(name, '~'); }
