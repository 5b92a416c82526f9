#include "lzss/lzss.h"

namespace {
LzssStatus last_status = LzssStatus::ok;
}

std::uint32_t lzss_encode_stream(char*, const LzssIo&) { return 0; }
std::uint32_t lzss_decode_stream(char*, const LzssIo&) { return 0; }
std::uint32_t lzss_encode(char*) { return 0; }
std::uint32_t lzss_decode(char*) { return 0; }
LzssStatus lzss_status() { return last_status; }
