// Names of the files a repair leaves beside the file it changes, in the same
// directory: the side file that takes the bytes of a partial trailing record
// (nothing is ever deleted) and the backup that keeps the previous version.
// Both are the file's name with the last character of its extension
// replaced: M0003.PTR -> M0003.PT# (side file), M0003.PT~ (backup).
#pragma once

#include <string>
#include <string_view>

std::string SideFileName(std::string_view name);
std::string BackupFileName(std::string_view name);
