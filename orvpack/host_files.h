// Host file operations the packer needs beyond the DOS services, on host
// paths (Installation::WorkFile, ResolveConferencePaths): durable writes of
// a stream, and deletions that give the space back in the background.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Flushes the stream and forces its data to the disk.
bool SyncStream(std::FILE* stream);

bool HostFileExists(const std::string& host_path);
// The length of a regular file, or -1.
std::int64_t HostFileBytes(const std::string& host_path);

// Deletes the file as unlink does (true when it is gone, or was never
// there), but gives the disk space back on a thread of its own: the name
// goes at once, the file stays open, and closing it, when the kernel drops
// the file's cached pages and frees (and discards) its blocks, which takes
// tens of milliseconds for a large file, overlaps with the packer's next
// steps. Everything is closed by the time the program ends. A
// dos::FileRemover: deletions go through dos::RemoveFile or the journal,
// which keep MWORK's listing valid.
bool UnlinkFreeingInBackground(const std::string& host_path);
// Returns once the files deleted so far have given their space back.
void WaitForFreedSpace();
