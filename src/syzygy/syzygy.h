// Syzygy endgame tables, probed through Debian's libfathom. The library maps
// the files it is given and trusts their contents, so every file is checked
// first (file_check.h) and only the sound ones are shown to it, as links in a
// private directory. Its Debian build has no locks of its own: the lazy set-up
// of a table on its first probe is not safe from several threads, so the
// probes made during a search go through one lock here. The root probes run on
// the command thread before the search starts.
#pragma once

#include <cstdint>

#include "board/position.h"

// Longest "SyzygyPath" text (directories separated by ':').
constexpr int SYZYGY_PATH_SIZE = 4096;

// Results from the side to move's view, as the tables give them.
enum SyzygyResult : int {
    SYZYGY_FAILED = -1,
    SYZYGY_LOSS = 0,
    SYZYGY_BLESSED_LOSS = 1,   // lost, but the fifty-move rule saves it
    SYZYGY_DRAW = 2,
    SYZYGY_CURSED_WIN = 3,     // won, but not within the fifty-move rule
    SYZYGY_WIN = 4,
};

// Forgets the tables loaded before, then checks and loads the tables of every
// directory in paths (separated by ':'). Prints one "info string" line per
// missing directory, damaged or unreadable file and too-long name, and one
// that sums up what was loaded. An empty text just unloads.
void syzygy_load(const char* paths);
// Stops every probe and removes the private directory; also run at exit.
void syzygy_unload();

// Men of the largest table loaded (0 = none). A search probes positions of at
// most this many men and of no more than its own limit.
int syzygy_largest();

// The result of a position straight after a capture or pawn move (fifty-move
// counter 0, no castling rights, at most syzygy_largest() men); safe from
// several search threads.
int syzygy_probe_wdl(const Position& pos);

// The result of any position without castling rights whose men the tables
// cover (the fifty-move counter does not count); command thread only.
int syzygy_probe_position(const Position& pos);

struct SyzygyRootChoice {
    int result;      // SyzygyResult of the best move, counting the moves already played since the last capture or pawn move
    int kept;        // moves left in the list
    int total;       // moves the list had
    bool by_dtz;     // ranked by distance to zeroing (false: win/draw/loss only)
};

// When the tables hold the root position, keeps in the zero-terminated list of
// move words (move in the low 15 bits) only the moves that keep its best
// result: within the fifty-move rule when rule50 is set, a loss resisted
// longest. Ranks by DTZ, or by WDL when DTZ files are missing. repeated tells
// that a position has already repeated since the last capture or pawn move.
// Returns false, the list untouched, when the tables cannot decide.
bool syzygy_rank_root(const Position& pos, uint32_t* moves, bool rule50, bool repeated, SyzygyRootChoice& out);
