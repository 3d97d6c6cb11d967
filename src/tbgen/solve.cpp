#include "tbgen/solve.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/platform.h"
#include "tbgen/moves.h"

namespace tbgen {

namespace {

std::vector<Table*> Registry(65536, nullptr);

template <class T> inline T load(const T* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
template <class T> inline void store(T* p, T v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

// The solver's values are bytes; a material whose distances outgrow them is
// solved again in 16 bits. NONE<V> is the draw (and no position) of either.
template <class V> constexpr V NONE = V(~V(0));
// The longest distance of each: a byte keeps 255 for the draw, and the files
// store a loss after n moves as 3 + n in a byte.
template <class V> constexpr int LONGEST = sizeof(V) == 1 ? MAX_DISTANCE : 2 * (255 - 3);
template <class V> inline V widen(uint8_t b) { return b == DRAW ? NONE<V> : V(b); }
inline void raise(std::atomic<int>& a, int v) {
    int old = a.load(std::memory_order_relaxed);
    while (v > old && !a.compare_exchange_weak(old, v, std::memory_order_relaxed)) {
    }
}

// Counts one open move down (never below 0); true when none is left open.
inline bool count_down(uint8_t* p) {
    uint8_t old = load(p);
    while (old > 0 && !__atomic_compare_exchange_n(p, &old, uint8_t(old - 1), true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
    return old <= 1;
}

template <class V> inline bool wins(V v) { return v != NONE<V> && (v & 1); }
template <class V> inline bool loses(V v) { return v != NONE<V> && !(v & 1); }

// A position's value holds, until its level comes, the win that a capture,
// a promotion or an en passant reply's loss gives it: a win found earlier
// replaces it, and no win already shorter is replaced. While the solver is
// at win level d, a win above d is such a bound and not yet the value.
template <class V> inline void store_win(V* p, V v) {
    V old = load(p);
    while ((old == NONE<V> || (wins(old) && old > v)) &&
           !__atomic_compare_exchange_n(p, &old, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}
// The value one half-move earlier, for the side that moved into v.
template <class V> inline V before(V v) { return v == NONE<V> ? v : V(v + 1); }
// The better of two values for the side to move.
template <class V> inline V better(V a, V b) {
    auto rank = [](V v) { return wins(v) ? 100000 - int(v) : v == NONE<V> ? 50000 : int(v); };
    return rank(a) >= rank(b) ? a : b;
}

// The value of a position of a finished table in values of type V: the exact
// distances where the table keeps them beside its bytes.
template <class V> V lookup_as(const GenPos& p) {
    if (p.n == 0) return NONE<V>;
    const Table* t = find_table(p.code, p.n);
    const uint64_t i = encode(t->layout, p);
    if constexpr (sizeof(V) > 1)
        if (!t->distances.empty()) return t->distances[i];
    return widen<V>(t->value[i]);
}

// En passant captures of the reply after a double push to `pushed` (seen from
// the reply's side: a Black pawn on the fifth rank). Returns the best value
// they give the reply's mover, or -1 when there is none.
template <class V> int en_passant_value(const GenPos& r, int pushed) {
    int best = -1;
    const int target = pushed + 8;
    for (int side = -1; side <= 1; side += 2) {
        const int from = pushed + side;
        if (from < 0 || from > 63 || rank_of(from) != rank_of(pushed)) continue;
        for (int i = 0; i < r.n; ++i) {
            if (r.code[i] != WHITE_PAWN || r.sq[i] != from) continue;
            GenPos g = r;
            g.sq[i] = uint8_t(target);
            for (int j = 0; j < g.n; ++j)
                if (g.sq[j] == pushed && g.code[j] == BLACK_PAWN) {
                    remove_man(g, j);
                    break;
                }
            if (attacked_by(g, g.k1, 8, g.k2, men_bits(g) | bit(g.k1) | bit(g.k2))) continue;
            const V v = before(lookup_as<V>(other_side(g)));
            best = best < 0 ? int(v) : int(better(V(best), v));
        }
    }
    return best;
}

bool has_en_passant_capturer(const GenPos& r, int pushed) {
    for (int i = 0; i < r.n; ++i)
        if (r.code[i] == WHITE_PAWN && rank_of(r.sq[i]) == rank_of(pushed) && std::abs(r.sq[i] - pushed) == 1)
            return true;
    return false;
}

// Levels of either value type (a 16-bit one reaches 2 * (255 - 3) + 1).
constexpr int LEVELS = 512;

// Positions whose judgement waits for the win level of an en passant reply
// (a double push that the reply's capture wins later, while the pushed
// position is undecided): few, so they are kept by index with the earliest
// level each, which is when the position is judged again.
struct Waits {
    static constexpr int SHARDS = 64;
    struct Shard {
        std::mutex lock;
        std::unordered_map<uint64_t, int> level;
    };
    Shard shard[SHARDS];
    std::atomic<bool> at_level[LEVELS] = {};
    void add(uint64_t i, int v) {
        Shard& s = shard[(i * 0x9E3779B97F4A7C15ull) >> 58];
        std::lock_guard<std::mutex> hold(s.lock);
        auto [it, fresh] = s.level.emplace(i, v);
        if (!fresh && v < it->second) it->second = v;
        at_level[v].store(true, std::memory_order_relaxed);
    }
    // Removes and returns the positions that wait for level v.
    std::vector<uint64_t> take(int v) {
        std::vector<uint64_t> out;
        if (v >= LEVELS || !at_level[v].load()) return out;
        for (Shard& s : shard)
            for (auto it = s.level.begin(); it != s.level.end();)
                if (it->second == v) {
                    out.push_back(it->first);
                    it = s.level.erase(it);
                } else {
                    ++it;
                }
        return out;
    }
};

template <class V> struct Work {
    Layout layout[2];
    V* value[2];
    // Moves staying in the material not yet known to let the opponent win: a
    // position is checked for a loss only once this reaches 0. (Every such
    // move is counted down at least once as its child is found won, since the
    // unmoves of a child reach each of its predecessors; positions that are
    // their own mirror image may be counted down less and are always checked.)
    uint8_t* open[2];
    // Pawn tables only (else null): what initialise learnt of the exits of
    // each position, so that the last of its moves found won decides its loss
    // level without generating its moves again. A pawn table has no position
    // that is its own mirror image, so its open counts are exact: when one
    // reaches 0 at win level d, every move staying in the material lets the
    // opponent win by d, and the loss comes after the longer of d and the
    // exits' wins. EXITS_JUDGE: a double push meets an en passant reply
    // (counted apart), the moves are judged; EXITS_DRAW: a capture or
    // promotion draws, never lost; else 1 + the longest exit loss / 2, 0 for
    // no exit.
    uint8_t* exits[2];
    uint8_t* captures[2];   // Solved::captures, null for six men
    uint64_t size[2];
    int tables;
    int other(int x) const { return tables == 1 ? 0 : 1 - x; }
    std::atomic<int> max_level{0};
    std::atomic<bool> overflow{false};
    Waits waits[2];
};

// Calls f(i) for every i in [begin, end) with a[i] == v, reading eight bytes
// at a time: most levels touch few positions, so the scans of whole tables
// are most of the time spent where the unmoves are few.
template <class F> inline void for_each_equal(const uint8_t* a, uint64_t begin, uint64_t end, uint8_t v, F&& f) {
    using Word = uint64_t __attribute__((may_alias));
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    uint64_t i = begin;
    for (; i < end && (i & 7); ++i)
        if (load(&a[i]) == v) f(i);
    for (; i + 8 <= end; i += 8) {
        const uint64_t word = __atomic_load_n(reinterpret_cast<const Word*>(a + i), __ATOMIC_RELAXED);
        const uint64_t x = word ^ (ONES * v);
        // A zero byte of x sets its high bit here; bytes above one may be set
        // falsely, so each candidate is checked against its byte.
        for (uint64_t m = (x - ONES) & ~x & HIGHS; m; m &= m - 1) {
            const int b = __builtin_ctzll(m) >> 3;
            if (uint8_t(word >> (8 * b)) == v) f(i + uint64_t(b));
        }
    }
    for (; i < end; ++i)
        if (load(&a[i]) == v) f(i);
}

template <class F> inline void for_each_equal(const uint16_t* a, uint64_t begin, uint64_t end, uint16_t v, F&& f) {
    for (uint64_t i = begin; i < end; ++i)
        if (load(&a[i]) == v) f(i);
}

constexpr uint8_t EXITS_JUDGE = 255, EXITS_DRAW = 254;

// The predecessors of one position are encoded first and their entries
// prefetched, so that the random reads into a large table overlap instead
// of waiting one after the other. No position has more unmoves than this
// (a king's 8 and four queens' 27 each).
constexpr int UNMOVE_BATCH = 128;
struct Predecessor {
    uint64_t js[2];
    int count;
    bool double_push;
    int at;
    GenPos q;
};

}  // namespace

void parallel_for(uint64_t n, int threads, const std::function<void(uint64_t, uint64_t)>& f) {
    constexpr uint64_t CHUNK = 1 << 14;
    std::atomic<uint64_t> next{0};
    auto run = [&] {
        for (;;) {
            const uint64_t begin = next.fetch_add(CHUNK, std::memory_order_relaxed);
            if (begin >= n) return;
            f(begin, std::min(n, begin + CHUNK));
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
    for (auto& t : pool) t.join();
}

void register_table(Table* t) {
    Registry[material_key(t->layout.codes, t->layout.n)] = t;
}

void unregister_table(const std::string& name) {
    Layout l = total_layout(name);
    Registry[material_key(l.codes, l.n)] = nullptr;
}

const Table* find_table(const Piece* codes, int n) { return Registry[material_key(codes, n)]; }

uint8_t lookup(const GenPos& p) {
    if (p.n == 0) return DRAW;
    const Table* t = Registry[material_key(p.code, p.n)];
    if (!t) {
        std::fprintf(stderr, "no table for key %x n %d\n", material_key(p.code, p.n), p.n);
        std::abort();
    }
    return t->value[encode(t->layout, p)];
}

namespace {

// Where the value of the reply position r (reached by a move of `kind`)
// lies: in a finished table (a byte, or its exact 16-bit distance when it
// keeps them and the values being solved are 16 bits) or in the tables being solved.
struct Slot {
    const void* at;
    bool own;
    bool exact;
    template <class V> V read() const {
        if (own) return load(static_cast<const V*>(at));
        if (exact) return V(load(static_cast<const uint16_t*>(at)));
        return widen<V>(load(static_cast<const uint8_t*>(at)));
    }
};
template <class V> inline Slot child_slot(const Work<V>& w, int x, const GenPos& r, uint8_t kind) {
    if (kind & (CAPTURE | PROMOTION)) {
        if (r.n == 0) return {&DRAW, false, false};
        const Table* t = find_table(r.code, r.n);
        const uint64_t i = encode(t->layout, r);
        if (sizeof(V) > 1 && !t->distances.empty()) return {&t->distances[i], false, true};
        return {&t->value[i], false, false};
    }
    const int y = w.other(x);
    return {&w.value[y][encode(w.layout[y], r)], true, false};
}

// The loss level of position p of table x when every move lets the opponent
// win, -1 otherwise. `known` is the highest win level already complete. A
// double push whose en passant reply wins later than that, while the reply's
// own position is undecided, can be judged only once that level is complete:
// when it is all that is missing, `wait` is set to the level to look again at.
// The children are located first and their values read afterwards, so that
// the reads overlap; a position has fewer moves than this.
constexpr int MOVE_BATCH = 160;
template <class V> int loss_level(const Work<V>& w, int x, const GenPos& p, int known, int& wait) {
    struct Child {
        Slot slot;
        uint8_t kind;
        int to;
        GenPos r;
    };
    Child children[MOVE_BATCH];
    int n = 0;
    for_each_move(p, [&](const GenPos& c, uint8_t kind, int to) {
        if (n == MOVE_BATCH) return;
        Child& e = children[n++];
        e.r = other_side(c);
        e.kind = kind;
        e.to = to;
        e.slot = child_slot(w, x, e.r, kind);
        __builtin_prefetch(e.slot.at);
    });
    int worst = -1, later = -1;
    for (int k = 0; k < n; ++k) {
        const Child& e = children[k];
        V t = e.slot.template read<V>();
        // A win not yet complete in the tables being solved is only a bound.
        if (e.slot.own && wins(t) && int(t) > known) t = NONE<V>;
        int level = wins(t) ? int(t) : -1;
        if (e.kind == DOUBLE_PUSH && has_en_passant_capturer(e.r, e.to ^ 56)) {
            const int ep = en_passant_value<V>(e.r, e.to ^ 56);
            if (ep >= 0 && wins(V(ep))) {
                if (level >= 0) level = std::min(level, ep);
                else if (loses(t) || ep <= known) level = ep;
                else if (t == NONE<V>) {
                    later = std::max(later, ep);
                    continue;
                }
            }
        }
        if (level < 0) return -1;
        worst = std::max(worst, level);
    }
    if (later >= 0) {
        wait = later;
        return -1;
    }
    return n > 0 ? worst + 1 : -1;
}

// loss_level of position p of table x, whose entries are js[0..count): a
// wait it asks for is recorded there, and a level beyond the values' range
// flags the overflow and counts as none.
template <class V> int judge_loss(Work<V>& w, int x, const GenPos& p, int known, const uint64_t* js, int count) {
    int wait = -1;
    const int level = loss_level(w, x, p, known, wait);
    if (wait >= 0) {
        for (int k = 0; k < count; ++k) w.waits[x].add(js[k], wait);
        raise(w.max_level, wait);
    }
    if (level > LONGEST<V>) {
        w.overflow = true;
        return -1;
    }
    return level;
}

int queens(const GenPos& p) {
    int n = 0;
    for (int k = 0; k < p.n; ++k) n += p.code[k] == WHITE_QUEEN;
    return n;
}

// Every position gets its first values, exits and open counts, and the best
// result of its captures. parallel_for's chunks are whole bytes of those bits.
template <class V> void initialise(Work<V>& w, int x, int threads) {
    const Layout& l = w.layout[x];
    V* value = w.value[x];
    parallel_for(w.size[x], threads, [&](uint64_t begin, uint64_t end) {
        int local_max = 0;
        bool outgrown = false;
        IndexDigits digits = index_digits(l, begin);
        for (uint64_t i = begin; i < end; ++i, next_index(l, digits)) {
            GenPos p;
            value[i] = NONE<V>;
            if (!place(l, digits, p) || !legal(p)) continue;
            int exit_win = 1000, exit_loss = -1, best_capture = CAPTURE_NONE;
            bool exit_draw = false;
            // The moves that stay are only counted; counted leaves out the
            // double pushes an en passant reply answers (their child's own
            // value does not decide).
            int inner, counted, moves = 0;
            count_inner_moves(p, inner, counted, [&](const GenPos& c, uint8_t kind, int) {
                ++moves;
                const V reached = lookup_as<V>(other_side(c));
                // A loss after the longest distance is a win one byte cannot hold.
                outgrown |= int(reached) == LONGEST<V>;
                const V v = before(reached);
                if (v == NONE<V>) exit_draw = true;
                else if (wins(v)) exit_win = std::min<int>(exit_win, v);
                else exit_loss = std::max<int>(exit_loss, v);
                // The probe's captures promote to a queen only.
                if ((kind & PROMOTION) && queens(c) <= queens(p)) return;
                best_capture = std::max(best_capture, v == NONE<V> ? CAPTURE_DRAW : wins(v) ? CAPTURE_WIN : CAPTURE_LOSS);
            });
            moves += inner;
            if (w.captures[x]) w.captures[x][i >> 2] |= uint8_t(best_capture << (2 * (i & 3)));
            w.open[x][i] = uint8_t(std::min(counted, 255));
            if (w.exits[x])
                w.exits[x][i] = exit_draw ? EXITS_DRAW : counted != inner ? EXITS_JUDGE : uint8_t(exit_loss < 0 ? 0 : 1 + exit_loss / 2);
            if (moves == 0) {
                if (in_check(p)) value[i] = 0;
                continue;
            }
            if (inner == 0) {
                if (exit_win < 1000) value[i] = V(exit_win);
                else if (!exit_draw) value[i] = V(exit_loss);
                if (value[i] != NONE<V>) local_max = std::max<int>(local_max, value[i]);
                continue;
            }
            // The winning exit bounds the value until a shorter win is found.
            if (exit_win < 1000) {
                value[i] = V(exit_win);
                local_max = std::max(local_max, exit_win);
            }
        }
        if (outgrown) w.overflow = true;
        raise(w.max_level, local_max);
    });
}

// Positions lost after d half-moves make their predecessors wins after d + 1;
// positions whose winning capture or promotion takes d + 1 become wins too.
template <class V> void losses_to_wins(Work<V>& w, int x, int d, int threads) {
    const int y = w.other(x);
    const Layout& l = w.layout[x];
    V* value = w.value[x];
    const V win = V(d + 1);
    parallel_for(w.size[x], threads, [&](uint64_t begin, uint64_t end) {
        Predecessor batch[UNMOVE_BATCH];
        for_each_equal(value, begin, end, V(d), [&](uint64_t i) {
            GenPos p;
            decode(l, i, p);
            int n = 0;
            auto settle = [&] {
                for (int b = 0; b < n; ++b) {
                    const Predecessor& e = batch[b];
                    const V old = load(&w.value[y][e.js[0]]);
                    if (old != NONE<V> && !(wins(old) && old > win)) continue;
                    if (e.double_push && has_en_passant_capturer(p, e.at)) {
                        const int ep = en_passant_value<V>(p, e.at);
                        if (ep >= 0 && !loses(V(std::max<int>(ep, 0)))) continue;   // the capture saves the reply
                        if (ep > d) {
                            for (int k = 0; k < e.count; ++k) store_win(&w.value[y][e.js[k]], V(ep + 1));
                            raise(w.max_level, ep + 1);
                            continue;
                        }
                    }
                    for (int k = 0; k < e.count; ++k) store_win(&w.value[y][e.js[k]], win);
                }
                n = 0;
            };
            for_each_unmove(p, [&](const GenPos& q, bool double_push, int at) {
                if (n == UNMOVE_BATCH) settle();
                Predecessor& e = batch[n++];
                e.count = encode_all(w.layout[y], q, e.js);
                e.double_push = double_push;
                e.at = at;
                __builtin_prefetch(&w.value[y][e.js[0]], 1);
            });
            settle();
        });
    });
    raise(w.max_level, d + 1);
}

// Positions won after d half-moves: a predecessor all of whose moves now let
// the opponent win is lost, after the longest of those wins plus one.
template <class V> void wins_to_losses(Work<V>& w, int x, int d, int threads) {
    const int y = w.other(x);
    const Layout& l = w.layout[x];
    V* value = w.value[x];
    parallel_for(w.size[x], threads, [&](uint64_t begin, uint64_t end) {
        int local_max = 0;
        Predecessor batch[UNMOVE_BATCH];
        for_each_equal(value, begin, end, V(d), [&](uint64_t i) {
            GenPos p;
            decode(l, i, p);
            int n = 0;
            auto settle = [&] {
                for (int b = 0; b < n; ++b) {
                    const Predecessor& e = batch[b];
                    const uint64_t j = e.js[0];
                    if (load(&w.value[y][j]) != NONE<V>) continue;
                    bool last = e.js[1] == j;
                    for (int k = 0; k < e.count; ++k) last |= count_down(&w.open[y][e.js[k]]);
                    if (!last) continue;
                    int level;
                    const uint8_t exits = w.exits[y] ? load(&w.exits[y][j]) : EXITS_JUDGE;
                    if (exits == EXITS_DRAW) continue;
                    if (exits != EXITS_JUDGE) {
                        level = std::max(d + 1, exits ? 2 * (exits - 1) : 0);
                        if (level > LONGEST<V>) {
                            w.overflow = true;
                            continue;
                        }
                    } else {
                        level = judge_loss(w, y, e.q, d, e.js, e.count);
                    }
                    if (level < 0) continue;
                    for (int k = 0; k < e.count; ++k) store(&w.value[y][e.js[k]], V(level));
                    local_max = std::max(local_max, level);
                }
                n = 0;
            };
            for_each_unmove(p, [&](const GenPos& q, bool, int) {
                if (n == UNMOVE_BATCH) settle();
                Predecessor& e = batch[n++];
                e.count = encode_all(w.layout[y], q, e.js);
                e.q = q;
                __builtin_prefetch(&w.value[y][e.js[0]]);
                __builtin_prefetch(&w.open[y][e.js[0]], 1);
                if (w.exits[y]) __builtin_prefetch(&w.exits[y][e.js[0]]);
            });
            settle();
        });
        raise(w.max_level, local_max);
    });
}

// Positions that waited for the win level d of an en passant reply: with it
// complete, they are judged again.
template <class V> void judge_waiting(Work<V>& w, int x, int d, int threads) {
    std::vector<uint64_t> waiting = w.waits[x].take(d);
    if (waiting.empty()) return;
    std::sort(waiting.begin(), waiting.end());
    const Layout& l = w.layout[x];
    parallel_for(waiting.size(), threads, [&](uint64_t begin, uint64_t end) {
        int local_max = 0;
        for (uint64_t k = begin; k < end; ++k) {
            const uint64_t i = waiting[k];
            if (load(&w.value[x][i]) != NONE<V>) continue;
            GenPos p;
            decode(l, i, p);
            const int level = judge_loss(w, x, p, d, &i, 1);
            if (level < 0) continue;
            store(&w.value[x][i], V(level));
            local_max = std::max(local_max, level);
        }
        raise(w.max_level, local_max);
    });
}

}  // namespace

namespace {

// Solves both tables in values of type V; false when a distance outgrows them.
template <class V> bool solve_with(const std::string names[2], int threads, Solved& out) {
    using Values = std::vector<V, HugePageAllocator<V>>;
    Work<V> w;
    w.tables = names[0] == names[1] ? 1 : 2;
    std::vector<Values> values(size_t(w.tables));
    std::vector<ByteArray> open(size_t(w.tables)), exits(size_t(w.tables)), captures(size_t(w.tables));
    for (int x = 0; x < w.tables; ++x) {
        w.layout[x] = total_layout(names[x]);
        w.size[x] = w.layout[x].positions;
        values[size_t(x)].assign(w.size[x], NONE<V>);
        open[size_t(x)].assign(w.size[x], 0);
        w.value[x] = values[size_t(x)].data();
        w.open[x] = open[size_t(x)].data();
        if (w.layout[x].pawns) exits[size_t(x)].assign(w.size[x], EXITS_JUDGE);
        w.exits[x] = w.layout[x].pawns ? exits[size_t(x)].data() : nullptr;
        if (names[x].size() <= 3) captures[size_t(x)].assign((w.size[x] + 3) / 4, 0);
        w.captures[x] = names[x].size() <= 3 ? captures[size_t(x)].data() : nullptr;
    }
    for (int x = 0; x < w.tables; ++x) initialise(w, x, threads);
    // Every loss is found on the way: a position whose double push the en
    // passant reply wins waits for the level that settles it (judge_waiting).
    for (int d = 0; d <= w.max_level.load() && !w.overflow; d += 2) {
        if (d + 1 > LONGEST<V>) {
            w.overflow = true;
            break;
        }
        for (int x = 0; x < w.tables; ++x) losses_to_wins(w, x, d, threads);
        for (int x = 0; x < w.tables; ++x) wins_to_losses(w, x, d + 1, threads);
        for (int x = 0; x < w.tables; ++x) judge_waiting(w, x, d + 1, threads);
    }
    if (w.overflow) return false;
    // The counts are done with: their memory goes before the 16-bit values are copied out.
    for (int x = 0; x < w.tables; ++x) {
        ByteArray().swap(open[size_t(x)]);
        ByteArray().swap(exits[size_t(x)]);
    }
    out.tables.clear();
    out.captures.clear();
    for (int x = 0; x < w.tables; ++x) {
        out.captures.push_back(std::move(captures[size_t(x)]));
        Table* t = new Table;
        t->name = names[x];
        t->layout = w.layout[x];
        if constexpr (sizeof(V) == 1) {
            t->storage.swap(values[size_t(x)]);
        } else {
            // Lookups read bytes: a distance beyond them keeps its parity, and
            // the exact ones stay beside them when there is such a distance.
            t->storage.resize(w.size[x]);
            bool beyond = false;
            for (uint64_t i = 0; i < w.size[x]; ++i) {
                const V v = values[size_t(x)][i];
                beyond |= v != NONE<V> && v > 253;
                t->storage[i] = v == NONE<V> ? DRAW : v <= 253 ? uint8_t(v) : uint8_t((v & 1) ? 253 : 252);
            }
            if (beyond) t->distances.swap(values[size_t(x)]);
            Values().swap(values[size_t(x)]);
        }
        t->value = t->storage.data();
        out.tables.push_back(t);
    }
    return true;
}

}  // namespace

bool solve(const std::string& name, int threads, Solved& out, std::string& error, bool wide, uint64_t retry_memory,
           uint64_t budget) {
    bool reads_wide = false;
    for (const std::string& s : successors(name)) {
        Piece codes[MAX_MEN];
        name_codes(s, codes);
        const Table* t = find_table(codes, int(s.size()));
        if (!t) {
            error = "the table " + s + " is needed first";
            return false;
        }
        // Captures into a table whose distances outgrow a byte read them in 16 bits.
        reads_wide |= !t->distances.empty();
    }
    const std::string names[2] = {canonical_name(name), swapped_name(name)};
    // Nearly every material fits bytes; the few that do not are solved again.
    if (wide || reads_wide || !solve_with<uint8_t>(names, threads, out)) {
        const uint64_t have = wide ? 0 : budget ? budget : memory_available_bytes();
        if (retry_memory && have && retry_memory > have) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "%s, and solving it in 16 bits needs %.2f GB of memory, %.2f GB available",
                          reads_wide ? "its captures reach distances beyond a byte" : "its distances outgrow a byte",
                          double(retry_memory) / 1e9, double(have) / 1e9);
            error = text;
            return false;
        }
        if (!solve_with<uint16_t>(names, threads, out)) {
            error = "a distance of " + name + " does not fit the files";
            return false;
        }
    }
    for (Table* t : out.tables) register_table(t);
    return true;
}

uint64_t verify_table(const Table& t, int threads) {
    using V = uint16_t;
    std::atomic<uint64_t> bad{0};
    const Layout& l = t.layout;
    parallel_for(l.positions, threads, [&](uint64_t begin, uint64_t end) {
        IndexDigits digits = index_digits(l, begin);
        for (uint64_t i = begin; i < end; ++i, next_index(l, digits)) {
            GenPos p;
            if (!place(l, digits, p) || !legal(p)) continue;
            int moves = 0;
            V best = 0;
            for_each_move(p, [&](const GenPos& c, uint8_t kind, int to) {
                const GenPos r = other_side(c);
                V v = lookup_as<V>(r);
                if (kind == DOUBLE_PUSH && has_en_passant_capturer(r, to ^ 56)) {
                    const int e = en_passant_value<V>(r, to ^ 56);
                    if (e >= 0) v = better(v, V(e));
                }
                const V mine = before(v);
                best = moves++ ? better(best, mine) : mine;
            });
            const V expected = moves ? best : in_check(p) ? 0 : NONE<V>;
            const V held = t.distances.empty() ? widen<V>(t.value[i]) : t.distances[i];
            if (expected != held && bad.fetch_add(1) < 5) {
                std::printf("verify %s: index %llu holds %d, its moves give %d\n", t.name.c_str(),
                            (unsigned long long)i, held == NONE<V> ? 255 : held, expected == NONE<V> ? 255 : expected);
            }
        }
    });
    return bad.load();
}

}  // namespace tbgen
