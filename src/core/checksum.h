// CRC-32 (reflected polynomial 0xEDB88320, initial value and final xor
// 0xFFFFFFFF), the checksum kept beside the tablebase files.
#pragma once

#include <cstddef>
#include <cstdint>

// Checksum of n bytes at data. Chains over pieces: passing the result of the
// previous piece as crc gives the checksum of the concatenation, and crc = 0
// starts afresh.
uint32_t crc32(const void* data, size_t n, uint32_t crc = 0);
