// Structural check of one Syzygy file before the prober maps it. The prober
// trusts every offset and count in a file's header and reads wherever they
// point, so a truncated or damaged file could make it read outside the file.
// The check walks the header the way the prober does and refuses anything that
// would send a later read past the end, a symbol outside its table, or a block
// index outside the block list.
#pragma once

#include <cstddef>
#include <cstdint>

enum SyzygyKind { SYZYGY_WDL, SYZYGY_DTZ };

// Room for a reason text such as "index table points past the blocks".
constexpr int SYZYGY_REASON_SIZE = 96;

// The men of a table name ("KRPvKB"): counts per side and kind, the kinds
// indexed as the prober codes them (1 pawn, 2 knight, 3 bishop, 4 rook,
// 5 queen, 6 king); side 0 is the name's left side.
struct SyzygyMaterial {
    int count[2][7];
    int men;
};

// False for a text that is no table name of 3 to 7 men with one king a side.
bool syzygy_parse_name(const char* name, SyzygyMaterial& out);

// Checks the bytes of a whole file (data, size) as a table of that material
// and kind; on failure writes a short reason.
bool syzygy_check_bytes(const uint8_t* data, size_t size, const SyzygyMaterial& material, SyzygyKind kind,
                        char* reason);

// Reads the file at path and checks it; a file that cannot be opened or read
// fails with a reason.
bool syzygy_check_file(const char* path, const SyzygyMaterial& material, SyzygyKind kind, char* reason);
