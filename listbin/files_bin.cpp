/*
 * Lays out FILES.BIN as a count table followed by fixed-width records, so Create comes first, then
 * WriteRecord in area order, then Commit.
 */
#include "files_bin.h"

#include <algorithm>
#include <cstring>

bool FilesBinWriter::Create(const std::string& target_host_path, std::size_t area_count) {
  if (!file_.Create(target_host_path)) return false;
  const std::vector<char> table_room(area_count * sizeof(std::uint16_t), '\0');
  file_.WriteBytes(table_room.data(), table_room.size());
  return true;
}

void FilesBinWriter::WriteRecord(std::string_view text) {
  char record[kRecordBytes];
  const std::size_t kept = std::min(text.size(), kTextBytes);
  std::memcpy(record, text.data(), kept);
  std::memset(record + kept, ' ', kTextBytes - kept);
  record[kTextBytes] = '\r';
  record[kTextBytes + 1] = '\n';
  file_.WriteBytes(record, kRecordBytes);
}

// The vector needs the size given to Create as area_count: a longer one would overwrite the first
// records.
bool FilesBinWriter::Commit(const std::vector<std::uint16_t>& line_counts) {
  std::vector<unsigned char> table;
  table.reserve(line_counts.size() * 2);
  for (const std::uint16_t count : line_counts) {
    // Low byte first, whatever the host's byte order: 300 (0x012C) is stored as 2C 01.
    table.push_back(static_cast<unsigned char>(count & 0xFF));
    table.push_back(static_cast<unsigned char>(count >> 8));
  }
  file_.WriteBytesAt(0, table.data(), table.size());
  return file_.Commit();
}
