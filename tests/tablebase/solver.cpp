/*
 * Solves chess endings of two kings and up to two more men by working back from the mates, giving
 * a win, draw or loss for the side to move and its length in plies. solve fills one table per
 * material and keeps it in Solved; solver_value finds the table for a placement, if need be with
 * colours exchanged. solve_into handles moves within the material itself and asks child_value
 * about captures and promotions, which may solve a simpler material first. The attack tables must
 * be filled by init_masks before use. These tables and Solved are plain globals without locking.
 */
#include "solver.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace tbtest {

namespace {

// Marks a legal position that is not decided yet; what still has it when the main loop of
// solve_into ends becomes a draw.
constexpr int8_t UNKNOWN = 3;
constexpr uint8_t NONE = 255;
constexpr uint8_t HAS_DRAW_EXIT = 1, HAS_WIN_EXIT = 2;

uint64_t KingMask[64], KnightMask[64];

void init_rays();

void init_masks() {
    static bool done = false;
    if (done) return;
    done = true;
    init_rays();
    const int king[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    const int knight[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (int s = 0; s < 64; ++s) {
        KingMask[s] = KnightMask[s] = 0;
        for (int i = 0; i < 8; ++i) {
            int f = (s & 7) + king[i][0], r = (s >> 3) + king[i][1];
            if (f >= 0 && f < 8 && r >= 0 && r < 8) KingMask[s] |= uint64_t(1) << (f + 8 * r);
            f = (s & 7) + knight[i][0], r = (s >> 3) + knight[i][1];
            if (f >= 0 && f < 8 && r >= 0 && r < 8) KnightMask[s] |= uint64_t(1) << (f + 8 * r);
        }
    }
}

// Both bishop codes move alike here, so the dark one is folded into the light one, colour bit
// kept, and shares its tables.
Piece generic(Piece c) { return (c & 7) == DARK_BISHOP ? Piece(c - 1) : c; }

// Rays of the eight directions from every square: a slider's reach stops at
// the first man in the ray's direction.
uint64_t Ray[8][64];
constexpr int RayStep[8][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}, {-1, 0}, {0, -1}, {-1, -1}, {1, -1}};

void init_rays() {
    for (int d = 0; d < 8; ++d)
        for (int s = 0; s < 64; ++s) {
            Ray[d][s] = 0;
            for (int f = (s & 7) + RayStep[d][0], r = (s >> 3) + RayStep[d][1]; f >= 0 && f < 8 && r >= 0 && r < 8;
                 f += RayStep[d][0], r += RayStep[d][1])
                Ray[d][s] |= uint64_t(1) << (f + 8 * r);
        }
}

// Directions 0-3 run towards higher squares, 4-7 towards lower ones.
inline uint64_t ray_reach(int d, int s, uint64_t occ) {
    const uint64_t ray = Ray[d][s];
    const uint64_t blockers = ray & occ;
    if (!blockers) return ray;
    const int first = d < 4 ? __builtin_ctzll(blockers) : 63 - __builtin_clzll(blockers);
    // Cuts off what lies behind the blocker but keeps its own square, so that it can be captured.
    // From a1 to the right with a man on d1, the ray b1 to h1 loses e1 to h1 and leaves b1, c1 and
    // d1.
    return ray ^ Ray[d][first];
}

uint64_t rays(int s, uint64_t occ, bool straight, bool diagonal) {
    uint64_t out = 0;
    if (straight) out |= ray_reach(0, s, occ) | ray_reach(1, s, occ) | ray_reach(4, s, occ) | ray_reach(5, s, occ);
    if (diagonal) out |= ray_reach(2, s, occ) | ray_reach(3, s, occ) | ray_reach(6, s, occ) | ray_reach(7, s, occ);
    return out;
}

// Squares a man attacks.
uint64_t attacks_of(Piece c, int s, uint64_t occ) {
    switch (c & 7) {
    case PAWN: {
        uint64_t a = 0;
        const int r = (s >> 3) + ((c & 8) ? -1 : 1);
        if (r < 0 || r > 7) return 0;
        if ((s & 7) > 0) a |= uint64_t(1) << (r * 8 + (s & 7) - 1);
        if ((s & 7) < 7) a |= uint64_t(1) << (r * 8 + (s & 7) + 1);
        return a;
    }
    case KNIGHT: return KnightMask[s];
    case KING: return KingMask[s];
    case LIGHT_BISHOP:
    case DARK_BISHOP: return rays(s, occ, false, true);
    case ROOK: return rays(s, occ, true, false);
    case QUEEN: return rays(s, occ, true, true);
    }
    return 0;
}

struct State {
    // A captured man keeps its slot with alive cleared, so index k means the same man before and
    // after a move. capture_value relies on this to see what changed.
    int stm;   // 1: White to move
    int wk, bk;
    int n;
    Piece code[2];
    int sq[2];
    bool alive[2];

    uint64_t occupancy() const {
        uint64_t o = (uint64_t(1) << wk) | (uint64_t(1) << bk);
        for (int k = 0; k < n; ++k)
            if (alive[k]) o |= uint64_t(1) << sq[k];
        return o;
    }
    // Is the king of `white` attacked by the other side?
    bool king_attacked(bool white) const {
        const int k = white ? wk : bk;
        const int other_king = white ? bk : wk;
        // Kings next to each other count as an attack, which is what stops for_each_child from
        // moving a king beside the other one.
        if (KingMask[other_king] >> k & 1) return true;
        const uint64_t occ = occupancy();
        for (int i = 0; i < n; ++i) {
            if (!alive[i] || ((code[i] & 8) == 0) != !white) continue;
            if (attacks_of(code[i], sq[i], occ) >> k & 1) return true;
        }
        return false;
    }
};

// One legal move's effect: the child, whether it leaves the material.
struct Child {
    State s;
    bool exits;
};

// All legal moves of the side to move, as children.
template <class F> void for_each_child(const State& p, F f) {
    const bool white = p.stm == 1;
    const uint64_t occ = p.occupancy();
    auto finish = [&](State c, bool exits) {
        c.stm = 1 - p.stm;
        // Checked on the board after the move: a captured attacker no longer counts, a slider sees
        // through the square the king has left, and a man that was shielding its king is found to
        // be pinned.
        if (c.king_attacked(white)) return;
        f(Child{c, exits});
    };
    // King moves, captures of enemy men included.
    {
        const int from = white ? p.wk : p.bk;
        for (uint64_t t = KingMask[from]; t; t &= t - 1) {
            const int to = __builtin_ctzll(t);
            if (to == p.wk || to == p.bk) continue;
            State c = p;
            bool capture = false, blocked = false;
            for (int k = 0; k < p.n; ++k) {
                if (!p.alive[k] || p.sq[k] != to) continue;
                if (((p.code[k] & 8) == 0) == white) blocked = true;
                else c.alive[k] = false, capture = true;
            }
            if (blocked) continue;
            (white ? c.wk : c.bk) = to;
            finish(c, capture);
        }
    }
    for (int i = 0; i < p.n; ++i) {
        if (!p.alive[i] || ((p.code[i] & 8) == 0) != white) continue;
        const Piece code = p.code[i];
        const int from = p.sq[i];
        auto move_to = [&](int to, Piece becomes) {
            if (to == p.wk || to == p.bk) return;
            State c = p;
            bool capture = false;
            for (int k = 0; k < p.n; ++k) {
                if (k == i || !p.alive[k] || p.sq[k] != to) continue;
                if (((p.code[k] & 8) == 0) == white) return;
                c.alive[k] = false;
                capture = true;
            }
            c.sq[i] = to;
            c.code[i] = becomes;
            finish(c, capture || becomes != code);
        };
        if ((code & 7) == PAWN) {
            const int up = white ? 8 : -8;
            const int to = from + up;
            const bool last = white ? to >= 56 : to < 8;
            auto with_promotions = [&](int t) {
                if (!last) return move_to(t, code);
                const Piece side = white ? 0 : 8;
                for (Piece k : {QUEEN, ROOK, LIGHT_BISHOP, KNIGHT}) move_to(t, Piece(side + k));
            };
            if (!(occ >> to & 1)) {
                with_promotions(to);
                const bool start = white ? (from >> 3) == 1 : (from >> 3) == 6;
                // A double step needs both squares free. State records no en passant square, so
                // the pawn captures below require a man on the target.
                if (start && !(occ >> (to + up) & 1)) move_to(to + up, code);
            }
            for (uint64_t t = attacks_of(code, from, occ); t; t &= t - 1) {
                const int c = __builtin_ctzll(t);
                for (int k = 0; k < p.n; ++k)
                    if (k != i && p.alive[k] && p.sq[k] == c && ((p.code[k] & 8) == 0) != white) with_promotions(c);
            }
        } else {
            for (uint64_t t = attacks_of(code, from, occ); t; t &= t - 1) move_to(__builtin_ctzll(t), code);
        }
    }
}

// Keyed by the material's codes as text (a vector key trips a compiler warning).
std::map<std::string, std::unique_ptr<Solution>> Solved;
std::string key_of(const std::vector<Piece>& men) { return std::string(men.begin(), men.end()); }

size_t power64(int n) { return size_t(1) << (6 * n); }

Outcome lookup(const Solution& s, const State& c) {
    // Men of the child in the order of the solution's material.
    int sq[2] = {0, 0};
    bool used[2] = {false, false};
    for (size_t m = 0; m < s.men.size(); ++m)
        for (int k = 0; k < c.n; ++k)
            if (c.alive[k] && !used[k] && generic(c.code[k]) == s.men[m]) {
                sq[m] = c.sq[k];
                used[k] = true;
                break;
            }
    const size_t i = s.index(c.stm, c.wk, c.bk, sq);
    return {s.value[i], s.dtm[i]};
}

// A captured man is left out, so the new material has fewer men or, after a promotion, fewer
// pawns. That is why the recursion through solver_value and solve ends, and why it does not come
// back to a table still being filled.
Outcome child_value(const State& c) {
    std::vector<Man> men;
    for (int k = 0; k < c.n; ++k)
        if (c.alive[k]) men.push_back({c.code[k], c.sq[k]});
    return solver_value(c.stm, c.wk, c.bk, men);
}

void solve_into(Solution& s) {
    init_masks();
    const int n = int(s.men.size());
    const size_t per_side = power64(2 + n);
    const size_t total = 2 * per_side;
    s.value.assign(total, ILLEGAL);
    s.dtm.assign(total, 0);
    // counter is the number of moves within the material not yet known to lose. level is the ply
    // at which an entry was decided, pending the ply at which a result through exits falls due,
    // and loss_exit the longest loss through an exit.
    std::vector<uint8_t> counter(total, 0), level(total, NONE), pending(total, NONE), flags(total, 0),
        loss_exit(total, 0);

    // The inverse of Solution::index, with the last man in the low six bits. For one man, 262281
    // splits into man 9, black king 2, white king 0 and White to move: ((64 + 0) * 64 + 2) * 64 +
    // 9.
    auto decode = [&](size_t i) {
        State p{};
        p.n = n;
        size_t r = i;
        for (int k = n - 1; k >= 0; --k) {
            p.sq[k] = int(r & 63);
            r >>= 6;
            p.code[k] = s.men[k];
            p.alive[k] = true;
        }
        p.bk = int(r & 63);
        r >>= 6;
        p.wk = int(r & 63);
        p.stm = int(r >> 6);
        return p;
    };
    auto encode = [&](const State& p) { return s.index(p.stm, p.wk, p.bk, p.sq); };

    int max_pending = -1;
    for (size_t i = 0; i < total; ++i) {
        const State p = decode(i);
        if (p.wk == p.bk || (KingMask[p.wk] >> p.bk & 1)) continue;
        bool bad = false;
        for (int k = 0; k < n && !bad; ++k) {
            if (p.sq[k] == p.wk || p.sq[k] == p.bk) bad = true;
            for (int j = 0; j < k; ++j)
                if (p.sq[j] == p.sq[k]) bad = true;
            if ((p.code[k] & 7) == PAWN && (p.sq[k] < 8 || p.sq[k] >= 56)) bad = true;
        }
        // The side that has just moved may not have left its king attacked; such entries stay
        // ILLEGAL, and the backward pass skips them.
        if (bad || p.king_attacked(p.stm == 0)) continue;
        s.value[i] = UNKNOWN;

        int moves = 0, inner = 0;
        uint8_t win_exit = NONE, loss = 0;
        bool draw_exit = false;
        for_each_child(p, [&](const Child& c) {
            ++moves;
            if (!c.exits) {
                ++inner;
                return;
            }
            const Outcome o = child_value(c.s);
            assert(o.value != ILLEGAL);
            // o is seen by the opponent, so its loss is a win here, one ply longer. The winner
            // wants the quickest exit and the loser the slowest: child losses in 4 and 6 plies
            // give win_exit = 5.
            if (o.value == LOSS) win_exit = std::min<uint8_t>(win_exit, uint8_t(o.dtm + 1));
            else if (o.value == DRAW) draw_exit = true;
            else loss = std::max<uint8_t>(loss, uint8_t(o.dtm + 1));
        });
        if (moves == 0) {
            if (p.king_attacked(p.stm == 1)) {
                s.value[i] = LOSS;
                level[i] = 0;
            } else {
                s.value[i] = DRAW;
            }
            continue;
        }
        counter[i] = uint8_t(inner);
        loss_exit[i] = loss;
        flags[i] = uint8_t((draw_exit ? HAS_DRAW_EXIT : 0) | (win_exit != NONE ? HAS_WIN_EXIT : 0));
        // A win through an exit waits for its ply, since a quicker win inside the material may
        // still turn up. With no moves inside, the exits alone decide: a drawing one gives a draw,
        // otherwise the longest loss counts. Positions with other moves left wait for counter.
        if (win_exit != NONE) pending[i] = win_exit;
        else if (inner == 0 && draw_exit) s.value[i] = DRAW;
        else if (inner == 0) pending[i] = loss;
        if (pending[i] != NONE) max_pending = std::max(max_pending, int(pending[i]));
    }

    // Predecessors of p: the side not to move takes back a non-capturing move.
    auto for_each_parent = [&](const State& p, auto f) {
        const bool white = p.stm == 0;   // the side that moved into p
        const uint64_t occ = p.occupancy();
        State q = p;
        q.stm = 1 - p.stm;
        const int from_king = white ? p.wk : p.bk;
        // Moves are taken back to empty squares. This may reach an illegal position, which the
        // caller drops by its value.
        for (uint64_t t = KingMask[from_king] & ~occ; t; t &= t - 1) {
            State c = q;
            (white ? c.wk : c.bk) = __builtin_ctzll(t);
            f(c);
        }
        for (int i = 0; i < p.n; ++i) {
            if (((p.code[i] & 8) == 0) != white) continue;
            if ((p.code[i] & 7) == PAWN) {
                const int back = white ? -8 : 8;
                const int one = p.sq[i] + back;
                if (one < 8 || one >= 56 || (occ >> one & 1)) continue;
                State c = q;
                c.sq[i] = one;
                f(c);
                const bool fourth = white ? (p.sq[i] >> 3) == 3 : (p.sq[i] >> 3) == 4;
                if (fourth && !(occ >> (one + back) & 1)) {
                    c.sq[i] = one + back;
                    f(c);
                }
                continue;
            }
            for (uint64_t t = attacks_of(p.code[i], p.sq[i], occ) & ~occ; t; t &= t - 1) {
                State c = q;
                c.sq[i] = __builtin_ctzll(t);
                f(c);
            }
        }
    };

    int last_level = 0;
    // Plies are handled in rising order, so the first win found is the shortest, and the last move
    // refuted gives the longest loss. The loop ends when no pending or decided entry lies at d or
    // beyond, and the bound of 254 keeps levels below NONE.
    for (int d = 0; d < 254 && (d <= max_pending || d <= last_level); ++d) {
        for (size_t i = 0; i < total; ++i) {
            const void* hit = std::memchr(pending.data() + i, d, total - i);
            if (!hit) break;
            i = size_t(static_cast<const uint8_t*>(hit) - pending.data());
            if (s.value[i] != UNKNOWN) continue;
            s.value[i] = (flags[i] & HAS_WIN_EXIT) ? WIN : LOSS;
            level[i] = uint8_t(d);
        }
        // Runs after the pending entries of this ply have become levels, so they spread too.
        // Entries decided here get d + 1 and wait for the next round.
        for (size_t i = 0; i < total; ++i) {
            const void* hit = std::memchr(level.data() + i, d, total - i);
            if (!hit) break;
            i = size_t(static_cast<const uint8_t*>(hit) - level.data());
            s.dtm[i] = uint8_t(d);
            const bool lost = s.value[i] == LOSS;
            for_each_parent(decode(i), [&](const State& q) {
                const size_t j = encode(q);
                if (s.value[j] != UNKNOWN) return;
                if (lost) {
                    s.value[j] = WIN;
                    level[j] = uint8_t(d + 1);
                    last_level = d + 1;
                } else if (--counter[j] == 0 && !(flags[j] & (HAS_DRAW_EXIT | HAS_WIN_EXIT))) {
                    // The last move inside the material has just been refuted, and the loser picks
                    // the longest line. With d = 6 and loss_exit = 10 the loss takes 10 plies and
                    // is held back in pending; with loss_exit = 4 it takes 7 and is decided now.
                    const int at = std::max(d + 1, int(loss_exit[j]));
                    if (at == d + 1) {
                        s.value[j] = LOSS;
                        level[j] = uint8_t(d + 1);
                        last_level = d + 1;
                    } else {
                        pending[j] = uint8_t(at);
                        max_pending = std::max(max_pending, at);
                    }
                }
            });
        }
    }
    // Neither side can force mate from what is left, so it is drawn; its dtm stays 0.
    for (size_t i = 0; i < total; ++i)
        if (s.value[i] == UNKNOWN) s.value[i] = DRAW;
}

// The state of a placement of at most two men, all of them on the board.
State state_of(int white_to_move, int wk, int bk, const std::vector<Man>& men) {
    State p{};
    p.stm = white_to_move;
    p.wk = wk;
    p.bk = bk;
    p.n = int(men.size());
    for (int k = 0; k < p.n; ++k) {
        p.code[k] = men[k].code;
        p.sq[k] = men[k].sq;
        p.alive[k] = true;
    }
    return p;
}

}  // namespace

size_t Solution::index(int white_to_move, int wk, int bk, const int* sq) const {
    size_t i = (size_t(white_to_move) * 64 + size_t(wk)) * 64 + size_t(bk);
    for (size_t k = 0; k < men.size(); ++k) i = i * 64 + size_t(sq[k]);
    return i;
}

const Solution& solve(std::vector<Piece> men) {
    for (auto& c : men) c = generic(c);
    std::sort(men.begin(), men.end());
    // The reference into the map stays good while solve_into adds other materials, since std::map
    // does not move its entries. Sorting first gives one entry for whatever order the men come in.
    auto& slot = Solved[key_of(men)];
    if (!slot) {
        auto s = std::make_unique<Solution>();
        s->men = men;
        solve_into(*s);
        slot = std::move(s);
    }
    return *slot;
}

Outcome solver_value(int white_to_move, int wk, int bk, std::vector<Man> men) {
    init_masks();
    if (wk == bk || (KingMask[wk] >> bk & 1)) return {ILLEGAL, 0};
    if (men.empty()) return {DRAW, 0};
    for (auto& m : men) m.code = generic(m.code);
    std::sort(men.begin(), men.end(), [](const Man& a, const Man& b) { return a.code < b.code; });
    std::vector<Piece> material;
    for (const auto& m : men) material.push_back(m.code);
    std::vector<Piece> swapped;
    for (const auto& m : men) swapped.push_back(swap_colour(m.code));
    std::sort(swapped.begin(), swapped.end());

    // Prefers a table that is already there: the swapped one is used when it is solved and the
    // direct one is not.
    const bool direct = Solved.count(key_of(material)) || !Solved.count(key_of(swapped));
    const Solution& s = solve(direct ? material : swapped);
    if (!direct)
        for (Man& m : men) m = {swap_colour(m.code), flip_rank(m.sq)};
    // The mirrored placement: men change colour and rank, the kings trade places and the side to
    // move changes, so a white pawn on e2 becomes a black one on e7. The value is that of the side
    // to move, so it needs no change.
    const State c = direct ? state_of(white_to_move, wk, bk, men)
                           : state_of(1 - white_to_move, flip_rank(bk), flip_rank(wk), men);
    for (int k = 0; k < c.n; ++k)
        if (c.sq[k] == c.wk || c.sq[k] == c.bk) return {ILLEGAL, 0};
    if (c.n == 2 && c.sq[0] == c.sq[1]) return {ILLEGAL, 0};
    return lookup(s, c);
}

bool legal_position(int white_to_move, int wk, int bk, const std::vector<Man>& men) {
    init_masks();
    // More than two men must be refused before state_of, whose arrays hold two.
    if (wk == bk || (KingMask[wk] >> bk & 1) || men.size() > 2) return false;
    for (size_t k = 0; k < men.size(); ++k) {
        if (men[k].sq == wk || men[k].sq == bk) return false;
        if ((men[k].code & 7) == PAWN && (men[k].sq < 8 || men[k].sq > 55)) return false;
        for (size_t j = 0; j < k; ++j)
            if (men[j].sq == men[k].sq) return false;
    }
    return !state_of(white_to_move, wk, bk, men).king_attacked(white_to_move == 0);
}

int capture_value(int white_to_move, int wk, int bk, const std::vector<Man>& men) {
    init_masks();
    const State p = state_of(white_to_move, wk, bk, men);
    // -2 lies below a loss, so it is returned when there is no capture or queen promotion. Other
    // promotions are left out below, even those that capture.
    int best = -2;
    for_each_child(p, [&](const Child& c) {
        int moved = -1;
        bool captured = false;
        for (int k = 0; k < p.n; ++k) {
            if (!c.s.alive[k]) captured = true;
            else if (c.s.sq[k] != p.sq[k] || c.s.code[k] != p.code[k]) moved = k;
        }
        bool promoted = false, to_queen = false;
        if (moved >= 0 && c.s.code[moved] != p.code[moved]) {
            promoted = true;
            to_queen = (c.s.code[moved] & 7) == QUEEN;
        }
        if (!captured && !promoted) return;
        if (promoted && !to_queen) return;
        const int v = -child_value(c.s).value;
        best = std::max(best, v);
    });
    return best;
}

}  // namespace tbtest
