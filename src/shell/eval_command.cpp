// The "eval" console command: the parts of the static evaluation of the
// current position, then the score itself.
#include "eval/evaluate.h"
#include "shell/shell.h"

void eval_command(Position& pos) {
    EvalBreakdown b;
    eval_breakdown(pos, b);
    console_print("material %d scale %d phase %d flags %d\n", b.material_value, b.scale, b.phase, b.flags);
    console_print("pst %d %d\n", score_opening(b.pst), score_endgame(b.pst));
    console_print("pawns %d %d\n", score_opening(b.pawn_score), score_endgame(b.pawn_score));
    console_print("pieces %d %d\n", score_opening(b.activity), score_endgame(b.activity));
    console_print("positional %d\n", b.positional);
    evaluate(pos, EVAL_FULL_LO, EVAL_FULL_HI, 0);
    const int score = pos.ply->eval;
    console_print("eval %d white %d\n", score, pos.white_to_move ? score : -score);
}
