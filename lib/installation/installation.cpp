// The directories of an installation, found once (installation/installation.h).
#include "installation/installation.h"

namespace installation {

Installation Installation::At(std::string_view main_dir) {
  Installation found;
  // An empty name counts as ".", the current directory. This member is set first because the two
  // directories below are looked up inside it.
  found.main_dir_ = dos::ResolvePath(main_dir.empty() ? std::string_view(".") : main_dir).host;
  found.work_dir_ = dos::ResolveEntry(found.main_dir_, "MWORK");
  found.node_work_dir_ = dos::ResolveEntry(found.main_dir_, "NWORK");
  found.drives_ = dos::DriveMap::FromEnvironment();
  return found;
}

Installation Installation::InCurrentDirectory() { return At(dos::CurrentDirectory()); }

std::string Installation::MainFile(std::string_view name) const {
  return dos::ResolveEntry(main_dir_, name);
}

std::string Installation::WorkFile(std::string_view name) const {
  return dos::ResolveEntry(work_dir_, name);
}

std::string Installation::NodeWorkFile(std::string_view name) const {
  return dos::ResolveEntry(node_work_dir_, name);
}

dos::Resolved Installation::Resolve(std::string_view dos_path) const {
  // The map is read at each call, so a drive added with MapDrive affects paths resolved after it,
  // not those resolved before.
  return dos::ResolvePath(dos_path, drives_);
}

}  // namespace installation
