// Checksum sidecars of the tablebase files. Beside each data file F lies a text
// file "CRC.<basename of F>" in the same directory:
//
//     moldrak-checksums 1
//     file <size of F in bytes> <crc32 of all of F, 8 lower-case hex digits>
//     blocks <B>                 (compressed data files only)
//     <crc32 of block 0>         (B lines, in the order the block index gives)
//     ...
//
// The name starts with "CRC." so that the loaders' scans for data files by
// their prefixes never take a sidecar for a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct FileChecksums {
    uint64_t file_size = 0;
    uint32_t file_crc = 0;
    bool has_blocks = false;        // a "blocks" line is present (it may say 0)
    std::vector<uint32_t> blocks;   // one checksum per compressed block
};

// Largest sidecar the reader accepts: far above what a block count the file
// formats allow needs, far below what would strain memory.
constexpr size_t MAX_SIDECAR_BYTES = size_t(64) << 20;

// "dir/CRC.name" for the data file "dir/name" (just "CRC.name" without a directory).
std::string checksum_sidecar_path(const std::string& data_path);

// The text of a sidecar, and its strict reading back: every line exactly as
// laid out above (the last newline may be missing). Returns false, leaving out unspecified, on anything else.
std::string format_checksums(const FileChecksums& c);
bool parse_checksums(const char* text, size_t n, FileChecksums& out);

enum class SidecarStatus { Ok, Absent, Unreadable, Malformed };
// Reads the sidecar at sidecar_path (only a regular file, never blocking).
// Absent when there is none, so that the data loads unchecked as before.
SidecarStatus read_checksums(const std::string& sidecar_path, FileChecksums& out);
// Writes the sidecar atomically (write_file_atomic), so that a reader never
// sees half of one. False on any failure, with its errno in *error when given.
bool write_checksums(const std::string& sidecar_path, const FileChecksums& c, int* error = nullptr);

// Size and CRC-32 of everything from f's current position to its end.
// False on a read error.
bool stream_checksum(FILE* f, uint64_t& size, uint32_t& crc);
