// Host file operations the packer needs beyond the DOS services: durable
// writes (fsync of files and of MWORK itself) and deletions that give the
// space back in the background.
#pragma once

#include <cstdint>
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
// Deletes the file; true when it is gone (or was never there).
bool DeleteIfPresent(std::string_view dos_path);

// The same on host paths already resolved (ResolveConferencePaths), which
// cost no lookup of their directories again.
bool HostFileExists(const std::string& host_path);
bool DeleteHostFileIfPresent(const std::string& host_path);
// The length of a regular file, or -1.
std::int64_t HostFileBytes(const std::string& host_path);
// The same, but the disk space is given back on a thread of its own: the
// name goes at once, the file stays open, and closing it, when the kernel
// drops the file's cached pages and frees (and discards) its blocks, which
// takes tens of milliseconds for a large file, overlaps with the packer's
// next steps. Everything is closed by the time the program ends.
bool DeleteFreeingInBackground(std::string_view dos_path);
bool DeleteHostFileFreeingInBackground(const std::string& host_path);
