// Host file operations the packer needs beyond the DOS services: durable
// writes (fsync of files and of MWORK itself), hard links and a rename that
// replaces its target in one step.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Host path of a DOS (or host) path; empty when it cannot be resolved.
std::string HostPath(std::string_view dos_path);

// Flushes the stream and forces its data to the disk.
bool SyncStream(std::FILE* stream);
// Forces the directory's entries (creations, renames, deletions) to the disk.
bool SyncDirectory(std::string_view dos_dir);

bool Exists(std::string_view dos_path);
// True when both names lead to the same file.
bool SameFile(std::string_view dos_path_a, std::string_view dos_path_b);
// Gives the file at `existing` the second name `link`; false where the file
// system has no hard links.
bool LinkAs(std::string_view existing, std::string_view link);
// Renames `from` to `to`, replacing `to` in one step if it exists.
bool RenameReplacing(std::string_view from, std::string_view to);
// Deletes the file; true when it is gone (or was never there).
bool DeleteIfPresent(std::string_view dos_path);
// The same, but the disk space is given back on a thread of its own: the
// name goes at once, the file stays open, and closing it, when the kernel
// drops the file's cached pages and frees (and discards) its blocks, which
// takes tens of milliseconds for a large file, overlaps with the packer's
// next steps. Everything is closed by the time the program ends.
bool DeleteFreeingInBackground(std::string_view dos_path);
