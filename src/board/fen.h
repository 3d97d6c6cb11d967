// Setting a position from FEN text, deriving and checking everything the
// Position holds from its 64 squares, and writing the current position back
// as FEN. The "position" command that plays game moves on top lives in the
// shell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/position.h"

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Each input line holds at most 65535 characters, so no word is longer.
constexpr size_t WORD_CAPACITY = 65536;

// A cursor over command text that hands out blank-separated words and never
// moves past the terminator.
struct WordReader {
    const char* at;

    // Copies the next word into buf (WORD_CAPACITY bytes) and steps over it
    // and the blank behind it; returns its length.
    size_t next(char* buf) {
        while (*at == ' ') ++at;
        size_t n = 0;
        while (at[n] && at[n] != ' ' && n < WORD_CAPACITY - 1) {
            buf[n] = at[n];
            ++n;
        }
        buf[n] = 0;
        at += n;
        if (*at == ' ') ++at;
        return n;
    }

    // True when the next word begins with a digit (a move counter is present).
    bool number_follows() const {
        const char* p = at;
        while (*p == ' ') ++p;
        return *p >= '0' && *p <= '9';
    }
};

// The largest half-move clock kept; a larger one in a FEN or after a longer
// game saturates here. Past 100 the count only says that the fifty moves are
// spent (every search node there ends at once), and the search adds at most
// two plies on top, so the 8-bit field never wraps back to a live count.
constexpr uint8_t HALF_MOVE_CLOCK_MAX = 250;

// Sets pos from a FEN; returns the text just behind the sixth field and its
// blank (never beyond the terminator). Bad text ends the process. The attack
// maps and evaluation fields of the entry are left to the caller.
const char* set_from_fen(Position& pos, const char* text);

// Recomputes bitboards, keys, material, piece-square sum and king squares
// from board, side, rights, en passant square and rule50; an impossible
// position (one where the side to move could take the king) ends the process.
// Sets pos.valid once the position is accepted.
void derive_and_validate(Position& pos);

// The current position as FEN, in a buffer that the next call overwrites.
const char* write_fen(const Position& pos);

// Writes the placement field of a FEN (rank 8 first) for the men of board at
// out, at most 71 characters, and returns its end.
char* write_placement(const Piece* board, char* out);
