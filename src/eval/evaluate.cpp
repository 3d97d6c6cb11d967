// The evaluation frame: material first, then the cheap exits (score cache,
// tablebase, pawn-only endings, lazy estimate), then the full terms and their
// combination into one score, the special draws and the optional noise.
#include "eval/evaluate.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "board/psq.h"
#include "board/tables.h"
#include "eval/activity.h"
#include "eval/material.h"
#include "eval/pawn_endings.h"
#include "eval/pawns.h"
#include "movegen/attacks.h"
#include "movegen/gain.h"
#include "tablebase/triple.h"

namespace {
// One cache per search thread, touched only by the evaluation.
EvalCacheSlot EvalCache[MAX_THREADS][EVAL_CACHE_SIZE];
int noise_count = 0, noise_bits = 1;
}  // namespace

void eval_set_noise(int count, int bits) {
    noise_count = count;
    noise_bits = bits;
}

void eval_cache_clear() { std::memset(static_cast<void*>(EvalCache), 0, sizeof EvalCache); }

namespace {

static_assert(sizeof(EvalCacheSlot) == 8 && alignof(EvalCacheSlot) == 8, "a cache slot is one aligned word");

// Both words of a slot move as one 64-bit access, so readers never see half a
// store; the key check still guards against slots of other positions.
inline bool cache_probe(uint64_t thread, uint64_t key, int& score) {
    auto* word = reinterpret_cast<uint64_t*>(&EvalCache[thread][key & (EVAL_CACHE_SIZE - 1)]);
    const uint64_t slot = std::atomic_ref<uint64_t>(*word).load(std::memory_order_relaxed);
    const uint32_t low = uint32_t(slot), high = uint32_t(slot >> 32);
    if (((low ^ uint32_t(key)) & 0xFFFF0000u) || high != uint32_t(key >> 32)) return false;
    score = int16_t(low & 0xFFFF);
    return true;
}

inline void cache_store(uint64_t thread, uint64_t key, int eval) {
    auto* word = reinterpret_cast<uint64_t*>(&EvalCache[thread][key & (EVAL_CACHE_SIZE - 1)]);
    const uint64_t low = (uint32_t(key) & 0xFFFF0000u) | (uint32_t(eval) & 0xFFFF);
    std::atomic_ref<uint64_t>(*word).store(low | (key & 0xFFFFFFFF00000000ULL), std::memory_order_relaxed);
}
}  // namespace

void eval_cache_store(int thread, uint64_t key, int eval) { cache_store(uint64_t(thread), key, eval); }

namespace {

// Phase blend of a packed score; the phase is not clamped.
inline int blend(int32_t s, int phase) { return (phase * score_opening(s) + (32 - phase) * score_endgame(s)) / 32; }

inline int edge_distance(int k) {
    const int f = file_of(k), r = rank_of(k);
    return std::min(std::min(f, 7 - f), std::min(r, 7 - r));
}

inline int king_distance(int a, int b) {
    return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b)));
}

// Distance to the nearer corner of the bishop's square colour (a1/h8 dark, h1/a8 light).
inline int corner_distance(int k, bool dark) {
    return dark ? std::min(king_distance(k, A1), king_distance(k, H8)) : std::min(king_distance(k, H1), king_distance(k, A8));
}

template <Side S> constexpr Square relative_square(int sq) { return Square(S == WHITE ? sq : sq ^ 56); }

inline bool on_or_next_to(int king, int corner) { return king == corner || (KingAttacks[corner] & bit(king)); }

// Draws the side D, which is not ahead, can hold however the score looks:
// a bare king walled in by blocked pawns with the move, and the lone minor
// piece of the stronger side that cannot drive the king from a corner.
template <Side D> bool special_draw(const Position& pos, uint8_t flags) {
    constexpr Side A = SideTraits<D>::them;
    const PlyState& ply = *pos.ply;
    const int king = D == WHITE ? pos.white_king_sq : pos.black_king_sq;
    const Bitboard defender_pawns = pos.pieces[own<D>(PAWN)];
    const Bitboard attacker_pawns = pos.pieces[own<A>(PAWN)];

    const bool to_move = pos.white_to_move == (D == WHITE);
    const uint8_t has_pieces = D == WHITE ? WHITE_HAS_PIECES : BLACK_HAS_PIECES;
    if (to_move && !(flags & has_pieces) &&
        pos.pieces[SideTraits<D>::men] == (defender_pawns | bit(king)) &&
        !(SideTraits<D>::forward(defender_pawns) & ~pos.occupied) &&
        !(KingAttacks[king] & ~(D == WHITE ? ply.black_attacks : ply.white_attacks)) &&
        !(D == WHITE ? ply.white_king_checkers : ply.black_king_checkers))
        return true;

    if (!(flags & (A == WHITE ? WHITE_LONE_MINOR : BLACK_LONE_MINOR))) return false;
    if (!attacker_pawns) return true;
    const Square a_corner = relative_square<A>(A8), h_corner = relative_square<A>(H8);
    const bool light_bishop = pos.pieces[own<A>(LIGHT_BISHOP)] != 0;
    const bool dark_bishop = pos.pieces[own<A>(DARK_BISHOP)] != 0;
    if (light_bishop || dark_bishop) {
        // A rook pawn whose promotion square the bishop cannot cover.
        if (dark_bishop != is_dark(a_corner) && !(attacker_pawns & ~FILE_A) && on_or_next_to(king, a_corner)) {
            const bool breakthrough = (attacker_pawns & bit(relative_square<A>(A5))) &&
                                      defender_pawns == (bit(relative_square<A>(A6)) | bit(relative_square<A>(B7)));
            if (!breakthrough) return true;
        }
        if (dark_bishop != is_dark(h_corner) && !(attacker_pawns & ~FILE_H) && on_or_next_to(king, h_corner)) {
            const bool breakthrough = (attacker_pawns & bit(relative_square<A>(H5))) &&
                                      defender_pawns == (bit(relative_square<A>(H6)) | bit(relative_square<A>(G7)));
            if (!breakthrough) return true;
        }
        return false;
    }
    // A knight cannot win with a single rook pawn on the seventh when the king holds the corner.
    return (attacker_pawns == bit(relative_square<A>(A7)) && on_or_next_to(king, a_corner)) ||
           (attacker_pawns == bit(relative_square<A>(H7)) && on_or_next_to(king, h_corner));
}

// The thread's noise generator: a 64-bit linear congruential step.
inline uint32_t next_random(uint64_t thread_index) {
    uint64_t& s = ThreadRandomSeed[thread_index].value;
    s = s * 0x07913CC52088A6CFULL + 0x99F2E6BB0313CA0DULL;
    return uint32_t(s >> 18);
}

inline int add_noise(uint64_t thread_index, int f) {
    uint32_t r = next_random(thread_index);
    const int bits = noise_bits;
    const uint32_t mask = (1u << bits) - 1;
    for (int i = 0; i < noise_count; i++) {
        const uint32_t q = r >> bits;
        const int v = int(r & mask);
        f += (q & 1) ? v : -v;
        r = q >> 1;
    }
    return f;
}

// Positional change of a quiet move, kept as the largest recent one: a
// smaller change lets the entry decay by one.
inline void update_gain(Position& pos, uint32_t last_move) {
    if (!last_move || pos.ply == pos.ply_base) return;
    const PlyState& ply = *pos.ply;
    const PlyState& parent = pos.ply[-1];
    if (parent.eval_flag != 0 || ply.captured != 0) return;
    int g = ply.eval_positional - parent.eval_positional;
    if (pos.white_to_move) g = -g;   // Black made the move
    g = std::clamp(g, int(INT16_MIN), int(INT16_MAX));
    int16_t& e = gain_entry(pos.thread_index, pos.board[move_to(last_move)], last_move);
    if (g >= e) e = int16_t(g);
    else if (e > INT16_MIN) e = int16_t(e - 1);
}

// Score of the full terms from White's view before noise: material, phase
// blend, multiplier, drawishness, the king-bishop-knight mate guide, the
// fifty-move scaling and the special draws.
int combine(Position& pos, int32_t terms, const MaterialEntry& material, const PawnEntry& pawns) {
    const PlyState& ply = *pos.ply;
    const uint8_t flags = material.flags;
    int f = (blend(terms, int(material_phase(ply.material))) + material.value) * material.scale / 128;

    if (f >= 1) f -= std::min(f, 100) * pawns.white_draw_factor / 64;
    else f += std::min(-f, 100) * pawns.black_draw_factor / 64;

    if (flags & KBN_MATE) {
        // Drive the bare king to the edge and then to a corner the bishop controls.
        if (f < 1) {
            const bool dark = pos.pieces[BLACK_DARK_BISHOP] != 0;
            f += 10 * edge_distance(pos.white_king_sq) + 20 * corner_distance(pos.white_king_sq, dark);
        } else {
            const bool dark = pos.pieces[WHITE_DARK_BISHOP] != 0;
            f -= 10 * edge_distance(pos.black_king_sq) + 20 * corner_distance(pos.black_king_sq, dark);
        }
    }

    if (ply.rule50 > 50) f = (114 - ply.rule50) * f / 64;

    if (f < 1 ? special_draw<WHITE>(pos, flags) : special_draw<BLACK>(pos, flags)) f = 0;
    return f;
}

// The lazy estimate: the parent's positional part moved by the piece-square
// change of the last move. Stands when it falls outside the window by more
// than the margin, which grows with each estimate in a row.
bool lazy_estimate(Position& pos, int lo, int hi, uint32_t last_move, int value) {
    PlyState& ply = *pos.ply;
    const PlyState& parent = pos.ply[-1];
    const int to = move_to(last_move), from = move_from(last_move);
    const Piece moved = pos.board[to], captured = ply.captured;
    int32_t delta = PieceSquareValue[moved][to] - PieceSquareValue[moved][from];
    if (captured) delta -= PieceSquareValue[captured][to];
    const int positional = parent.eval_positional + blend(delta, int(material_phase(ply.material)));
    const int64_t estimate = int64_t(positional) + value;
    const int64_t margin = 16 * int64_t(parent.eval_flag);
    const int64_t mover_view = pos.white_to_move ? -estimate : estimate;
    if (mover_view >= lo - margin && mover_view <= hi + margin) return false;

    ply.eval_flag = uint8_t(parent.eval_flag + 1);
    ply.eval = int(pos.white_to_move ? estimate : -estimate);
    ply.eval_positional = positional;
    compute_attacks(pos);
    return true;
}

}  // namespace

void evaluate(Position& pos, int lo, int hi, uint32_t last_move) {
    PlyState& ply = *pos.ply;

    // 1. Material.
    const MaterialEntry material = material_entry(pos);
    const int value = material.value;
    ply.flags = material.flags;

    // 2. Score cache.
    int cached;
    if (cache_probe(pos.thread_index, ply.key, cached)) {
        ply.eval_flag = 0;
        compute_attacks(pos);
        ply.eval = cached;
        ply.eval_positional = (pos.white_to_move ? cached : -cached) - value;
        update_gain(pos, last_move);
        return;
    }

    // 3. Five men or fewer: the tablebase answer is final.
    const int men = popcount(pos.occupied);
    if (men <= 5) {
        compute_attacks(pos);
        int result;
        if (triple_probe(pos, &result)) {
            if (result == 0) {
                ply.eval = 0;
            } else {
                const int t = 21000 - 64 * (pos.height + 2 * men);
                ply.eval = (result > 0 ? t : -t) + (pos.white_to_move ? value : -value);
            }
            ply.eval_flag = 1;
            ply.eval_positional = 0;
            cache_store(pos.thread_index, ply.key, ply.eval);
            return;
        }
    }

    // 4. Pawn entry.
    PawnEntry pawns;
    bool pawns_valid = pawn_probe(pos, pawns);

    // 5. Kings and pawns only.
    if (material_phase(ply.material) == 0) {
        evaluate_pawn_ending(pos, value, material.scale, pawns);
        ply.eval_flag = 1;
        ply.eval_positional = 0;
        cache_store(pos.thread_index, ply.key, ply.eval);
        return;
    }

    // 6. The lazy estimate's exceptions below need the pawn file counts.
    if ((material.flags & (WHITE_LONE_MINOR | BLACK_LONE_MINOR)) && !pawns_valid) {
        evaluate_pawns(pos, pawns);
        pawns_valid = true;
    }

    // 7. Lazy estimate, unless a lone minor may turn the score into a draw or
    // the mating guide would be skipped.
    const bool lazy_allowed = !((material.flags & WHITE_LONE_MINOR) && pawns.white_files <= 1) &&
                              !((material.flags & BLACK_LONE_MINOR) && pawns.black_files <= 1) &&
                              !(material.flags & KBN_MATE);
    if (lazy_allowed && pos.ply != pos.ply_base && lazy_estimate(pos, lo, hi, last_move, value)) return;

    // 8. Full terms.
    if (!pawns_valid) evaluate_pawns(pos, pawns);
    const int32_t terms = ply.pst + pawns.score + evaluate_activity(pos, pawns, material.flags);

    // 9-11. Combination, special draws, noise.
    int f = combine(pos, terms, material, pawns);
    f = add_noise(pos.thread_index, f);

    // 12. Store.
    ply.eval = pos.white_to_move ? f : -f;
    ply.eval_positional = f - value;
    ply.eval_flag = 0;
    cache_store(pos.thread_index, ply.key, ply.eval);

    // 13. Positional gain of the last move.
    update_gain(pos, last_move);
}

void eval_breakdown(Position& pos, EvalBreakdown& out) {
    PlyState& ply = *pos.ply;
    const MaterialEntry material = material_entry(pos);
    PawnEntry pawns;
    pawn_entry_get(pos, pawns);
    out.material_value = material.value;
    out.scale = material.scale;
    out.flags = material.flags;
    out.phase = int(material_phase(ply.material));
    out.pst = ply.pst;
    out.pawn_score = pawns.score;
    out.activity = evaluate_activity(pos, pawns, material.flags);
    out.positional = blend(out.pst + out.pawn_score + out.activity, out.phase);
}
