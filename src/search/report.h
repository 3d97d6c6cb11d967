// What the search tells the interface: the "info multipv" lines with the
// principal variations rebuilt from the hash tables, and the "bestmove" line.
#pragma once

#include <cstdint>

#include "board/position.h"

// "mate N" for scores beyond the mate threshold, "cp N" otherwise (buf >= SCORE_TEXT_SIZE bytes).
constexpr int SCORE_TEXT_SIZE = 24;
char* score_text(int score, char* buf);

// Writes the variation that starts with first_move, as stored in the hash
// tables, into text (room for at least PV_TEXT_SIZE bytes). The position is
// left exactly as it was.
constexpr int PV_TEXT_SIZE = 2048;
void pv_text(Position& pos, uint32_t first_move, char* text);

// One "info multipv" line per principal variation. With one line it is
// (best_move, score); otherwise the pairs of the multiple-PV table (search/state.h). The bound word is
// chosen against alpha and beta. pos stands at the root.
// The score a report shows for a root move: when the tablebases decided the
// root and the move keeps their verdict, a draw is 0 and a win or loss a
// score of the search's tablebase band (a mate the search found stays a mate);
// otherwise the search's own score.
int shown_score(Position& pos, uint32_t move, int score, bool* verdict_shown = nullptr);

void print_info_lines(Position& pos, int64_t elapsed_us, int alpha, int score, int beta);

// "bestmove <move> ponder <reply>", or "bestmove NULL" without a move.
void print_best_move(Position& pos);
