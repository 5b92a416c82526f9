// The distribution files INSTALL copies from its current directory.
#pragma once

#include <cstdint>
#include <string>

// Writes them into `host_dir`; returns their total size in bytes.
std::int64_t WriteDistribution(const std::string& host_dir);
