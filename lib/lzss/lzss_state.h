// Pieces shared by the LZSS encoder and decoder (not part of the interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "lzss/lzss.h"

namespace lzss_detail {

inline constexpr unsigned kWindowBytes = 1024;  // positions are 10-bit numbers
inline constexpr unsigned kWindowMask = kWindowBytes - 1;
inline constexpr unsigned kLookAhead = 17;       // longest match
inline constexpr unsigned kOutBlockBytes = 4096; // bytes per write to the sink

// Outcome of the last coding, read by lzss_status().
extern LzssStatus last_status;

// Places a zeroed State in the caller's work buffer, aligned for its fields.
template <typename State, unsigned kWorkBytes>
State* start_state(char* work) {
  static_assert(sizeof(State) + alignof(State) - 1 <= kWorkBytes, "work buffer too small");
  std::memset(work, 0, kWorkBytes);
  void* place = work;
  std::size_t room = kWorkBytes;
  place = std::align(alignof(State), sizeof(State), place, room);
  return new (place) State{};
}

// The memory source and sink in the shape of LzssIo.
LzssIo memory_io();

}  // namespace lzss_detail
