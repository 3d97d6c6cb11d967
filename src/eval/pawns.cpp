// Pawn-structure evaluation, king shelter and the shared pawn hash table.
#include "eval/pawns.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "board/tables.h"
#include "eval/pawn_endings.h"
#include "platform/platform.h"

namespace {
PawnTable pawn_table = {nullptr, 65536};
}  // namespace

const PawnTable& pawn_table_view() { return pawn_table; }

namespace {

// ---- constant tables ---------------------------------------------------------

constexpr int32_t PS(int opening, int endgame) { return pack_score(opening, endgame); }

// Weight of a pawn by square for the square-colour counts (ranks 1 and 8 hold none).
constexpr uint8_t weight_row(int rank, int file) {
    constexpr uint8_t edge[8] = {1, 1, 2, 2, 2, 2, 1, 1};
    constexpr uint8_t third[8] = {1, 2, 3, 3, 3, 3, 2, 1};
    constexpr uint8_t centre[8] = {1, 2, 3, 5, 5, 3, 2, 1};
    switch (rank) {
    case 1: case 6: return edge[file];
    case 2: case 5: return third[file];
    case 3: case 4: return centre[file];
    default: return 0;
    }
}
struct SquareWeights {
    uint8_t w[64];
    constexpr SquareWeights() : w() {
        for (int s = 0; s < 64; ++s) w[s] = weight_row(rank_of(s), file_of(s));
    }
};
constexpr SquareWeights PawnSquareWeight;

// Indexed by the pawn's rank counted from its own side (0 = first rank).
constexpr int32_t PassedBase[8] = {0, 0, 0, PS(10, 10), PS(20, 25), PS(40, 50), PS(60, 75), 0};
constexpr int32_t PassedProtected[8] = {0, 0, 0, 0, PS(5, 10), PS(10, 15), PS(15, 25), 0};
constexpr int32_t PassedOutside[8] = {0, 0, 0, 0, PS(2, 5), PS(5, 10), PS(10, 20), 0};
constexpr int32_t PassedConnected[8] = {0, 0, 0, 0, PS(5, 10), PS(10, 15), PS(20, 30), 0};
constexpr int PassedEnemyKing[8] = {0, 0, 0, 2, 4, 6, 10, 0};
constexpr int PassedOwnKing[8] = {0, 0, 0, 1, 2, 3, 5, 0};
constexpr int32_t CandidateBonus[8] = {0, 0, 0, PS(5, 5), PS(10, 12), PS(20, 25), 0, 0};

// Few files with pawns, and few of them free of enemy pawns, make an advantage hard to convert.
constexpr uint8_t FileCountFactor[9] = {6, 5, 4, 3, 2, 1, 0, 0, 0};

// Shelter rows, indexed by the pawn's rank counted from the king's side
// (1 = second rank), 0 meaning no such pawn on the file.
constexpr uint8_t OwnRows[3][8] = {
    {30, 0, 5, 15, 20, 25, 25, 25},
    {55, 0, 15, 40, 50, 55, 55, 55},
    {30, 0, 10, 20, 25, 30, 30, 30},
};
constexpr uint8_t StormRows[3][8] = {
    {5, 0, 35, 15, 5, 0, 0, 0},
    {10, 0, 50, 20, 10, 0, 0, 0},
    {10, 0, 50, 20, 10, 0, 0, 0},
};
// By the king's distance from the edge: files a/h, b/g, c/f, d/e.
constexpr uint8_t DiagonalRows[4][8] = {
    {10, 0, 2, 4, 6, 8, 10, 10},
    {8, 0, 2, 4, 6, 7, 8, 8},
    {6, 0, 2, 3, 4, 5, 6, 6},
    {4, 0, 1, 2, 3, 4, 4, 4},
};
// A king with all three shelter pawns unmoved still pays a little.
constexpr uint8_t UNMOVED_SHELTER = 10;
// Files examined for a king on each file: the nearest edge side first.
constexpr uint8_t ShelterFiles[8][3] = {
    {0, 1, 2}, {0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {5, 4, 3}, {6, 5, 4}, {7, 6, 5}, {7, 6, 5},
};

// Per king file: the three files, then the rows own x3, storm x3, diagonal
// and the replacement for an own-file total of 0.
struct ShelterRowsForFile {
    uint8_t files[3];
    uint8_t rows[8][8];
};
ShelterRowsForFile ShelterTable[8];
constexpr int ROW_STORM = 3, ROW_DIAGONAL = 6, ROW_UNMOVED = 7;

// ---- per-side helpers -------------------------------------------------------------

template <Side S> struct PawnSide;

template <> struct PawnSide<WHITE> {
    static constexpr Piece pawn = WHITE_PAWN, enemy_pawn = BLACK_PAWN;
    static Bitboard forward_file(int s) { return ForwardFileWhite[s]; }
    static Bitboard front_span(int s) { return PassedMaskWhite[s]; }
    // Adjacent files, at or behind the pawn's rank.
    static Bitboard support_area(int s) { return AdjacentFilesToRankBlack[s]; }
    static Bitboard ranks_ahead_incl(int rank) { return RanksAboveIncl[rank]; }
    static Bitboard pawn_attacks(Bitboard b) { return ((b & ~FILE_A) << 7) | ((b & ~FILE_H) << 9); }
    static Bitboard behind_diagonals(Bitboard b) { return ((b & ~FILE_A) >> 9) | ((b & ~FILE_H) >> 7); }
    // The pawn or king nearest to White's first rank.
    static int nearest_first_rank(Bitboard b) { return lsb(b); }
    static int king(const Position& pos) { return pos.white_king_sq; }
    static int enemy_king(const Position& pos) { return pos.black_king_sq; }
};

template <> struct PawnSide<BLACK> {
    static constexpr Piece pawn = BLACK_PAWN, enemy_pawn = WHITE_PAWN;
    static Bitboard forward_file(int s) { return ForwardFileBlack[s]; }
    static Bitboard front_span(int s) { return PassedMaskBlack[s]; }
    static Bitboard support_area(int s) { return AdjacentFilesFromRankWhite[s]; }
    static Bitboard ranks_ahead_incl(int rank) { return RanksBelowIncl[rank]; }
    static Bitboard pawn_attacks(Bitboard b) { return ((b & ~FILE_A) >> 9) | ((b & ~FILE_H) >> 7); }
    static Bitboard behind_diagonals(Bitboard b) { return ((b & ~FILE_A) << 7) | ((b & ~FILE_H) << 9); }
    static int nearest_first_rank(Bitboard b) { return 63 - __builtin_clzll(b); }
    static int king(const Position& pos) { return pos.black_king_sq; }
    static int enemy_king(const Position& pos) { return pos.white_king_sq; }
};

// Distance of a king to a square of a pawn of side S, counting ranks at half
// price when the king stands in front of it. Every pawn asks it for both kings,
// so all pairs of squares are worked out at compile time.
struct KingPawnDistances {
    // [side of the pawn][king square][pawn square]; a king behind the pawn
    // (on a lower square for White) needs full steps to catch up along the file.
    uint8_t d[2][64][64];
    constexpr KingPawnDistances() : d() {
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < 64; ++k)
                for (int s = 0; s < 64; ++s) {
                    const bool behind = side == WHITE ? k <= s : k >= s;
                    const int files = file_of(k) > file_of(s) ? file_of(k) - file_of(s) : file_of(s) - file_of(k);
                    const int ranks = rank_of(k) > rank_of(s) ? rank_of(k) - rank_of(s) : rank_of(s) - rank_of(k);
                    d[side][k][s] = uint8_t(std::max(6 * files, (behind ? 6 : 3) * ranks));
                }
    }
};
constexpr KingPawnDistances KingPawnDistance;

template <Side S> int king_distance(int king_sq, int s) { return KingPawnDistance.d[S][king_sq][s]; }

// One bit per file holding a man of b.
inline unsigned file_set(Bitboard b) {
    b |= b >> 32;
    b |= b >> 16;
    b |= b >> 8;
    return unsigned(b & 0xFF);
}

constexpr Bitboard file_mask(int f) { return FILE_A << f; }

// The backward test: the pawn cannot be defended from behind, so look at the
// square it has to reach before a neighbour can protect it; if an enemy pawn
// already controls that square the pawn is held back.
template <Side S> bool is_backward(int s, Bitboard own, Bitboard enemy) {
    using T = PawnSide<S>;
    using Tr = SideTraits<S>;
    Bitboard sq = bit(s);
    Bitboard target;
    if (T::pawn_attacks(sq) & own) target = Tr::forward(sq, 1);
    else if (Tr::forward(T::pawn_attacks(sq), 1) & own) target = Tr::forward(sq, 2);
    else target = Tr::forward(sq, 3);
    return T::pawn_attacks(target) & enemy;
}

// Scores the pawns of side S from S's point of view and records what the
// entry needs; the proximity minima of both kings are shared with the other pass.
template <Side S>
int32_t score_side(const Position& pos, PawnEntry& entry, int& white_min, int& black_min) {
    using T = PawnSide<S>;
    using Tr = SideTraits<S>;
    const Bitboard own = pos.pieces[T::pawn], enemy = pos.pieces[T::enemy_pawn];
    const Bitboard all = own | enemy;
    const int own_king = T::king(pos), enemy_king = T::enemy_king(pos);
    int32_t score = 0;
    int light = 0, dark = 0;
    unsigned passed_files = 0;
    Bitboard scored_passers = 0;

    for (Bitboard b = own; b;) {
        const int s = pop_lsb(b);
        const int f = file_of(s), r = Tr::relative_rank(s);
        const Bitboard sq = bit(s);

        white_min = std::min(white_min, king_distance<S>(pos.white_king_sq, s));
        black_min = std::min(black_min, king_distance<S>(pos.black_king_sq, s));

        // A pawn blocked by an enemy pawn weighs double on its square colour.
        int weight = PawnSquareWeight.w[s];
        if (Tr::forward(sq, 1) & enemy) weight *= 2;
        (is_dark(s) ? dark : light) += weight;

        // A hole between two pawns of the same rank.
        if ((LeftTwo[s] & own) && !(file_mask(f - 1) & T::ranks_ahead_incl(rank_of(s)) & own))
            score -= PS(1, 2);

        const bool doubled = FileMinusSquare[s] & own;
        const bool isolated = !(AdjacentFiles[f] & own);
        const bool unsupported = !isolated && !(T::support_area(s) & own);

        if (!(T::forward_file(s) & all)) {
            if (doubled) score -= isolated ? PS(10, 18) : PS(4, 8);
            if (isolated) score -= PS(15, 20);
            else if (unsupported && is_backward<S>(s, own, enemy)) score -= PS(10, 15);

            const Bitboard front = T::front_span(s) & enemy;
            const Bitboard capturable = T::pawn_attacks(sq);
            const bool passed = !front || (!(front & ~capturable) &&
                                           popcount(front) <= popcount(T::behind_diagonals(sq) & own));
            if (!passed) {
                score += CandidateBonus[r];
                continue;
            }

            int32_t h = PassedBase[r];
            if (T::behind_diagonals(sq) & own) h += PassedProtected[r];
            if (!(FilesLeft[f] & enemy) || !(FilesRight[f] & enemy)) h += PassedOutside[r];
            Bitboard partners = scored_passers & AdjacentFilesNear[s];
            for (int i = 0; i < 2 && partners; ++i) {
                const int p = pop_lsb(partners);
                h += PassedConnected[Tr::relative_rank(p)] + PassedConnected[r];
            }
            score += h;
            passed_files |= 1u << f;
            scored_passers |= sq;

            if (r >= 3) {
                const int u = s + Tr::up;
                score += PassedEnemyKing[r] * king_distance<S>(enemy_king, u) -
                         PassedOwnKing[r] * king_distance<S>(own_king, u);
            }
        } else {
            if (doubled) score -= isolated ? PS(4, 8) : PS(2, 4);
            if (isolated) score -= PS(5, 8);
            else if (unsupported && is_backward<S>(s, own, enemy)) score -= PS(5, 5);
        }
    }

    if constexpr (S == WHITE) {
        entry.white_light = uint8_t(light);
        entry.white_dark = uint8_t(dark);
        entry.white_passed_files = uint8_t(passed_files);
    } else {
        entry.black_light = uint8_t(light);
        entry.black_dark = uint8_t(dark);
        entry.black_passed_files = uint8_t(passed_files);
    }
    return score;
}

template <Side S> int shelter(const Position& pos, int king_sq) {
    using T = PawnSide<S>;
    using Tr = SideTraits<S>;
    const ShelterRowsForFile& t = ShelterTable[file_of(king_sq)];
    const Bitboard own = pos.pieces[T::pawn], enemy = pos.pieces[T::enemy_pawn];
    const Bitboard ahead = T::ranks_ahead_incl(rank_of(king_sq));

    int own_total = 0, storm = 0;
    for (int i = 0; i < 3; ++i) {
        const Bitboard file = file_mask(t.files[i]);
        const Bitboard o = own & file & ahead, e = enemy & file;
        const int own_rank = o ? Tr::relative_rank(T::nearest_first_rank(o)) : 0;
        const int enemy_rank = e ? Tr::relative_rank(T::nearest_first_rank(e)) : 0;
        own_total += t.rows[i][own_rank];
        int st = t.rows[ROW_STORM + i][enemy_rank];
        // An enemy pawn already rammed into ours storms at half strength.
        if (enemy_rank == own_rank + 1) st /= 2;
        storm += st;
    }
    if (own_total == 0) own_total = t.rows[ROW_UNMOVED][0];

    const Bitboard d = own & CenterDiagonalRays[king_sq] & ahead;
    const int diag_rank = d ? Tr::relative_rank(T::nearest_first_rank(d)) : 0;
    return own_total + t.rows[ROW_DIAGONAL][diag_rank] + storm;
}

// Penalty of the king's own square, or of a castling destination one may still reach.
template <Side S> int32_t castled_shelter(const Position& pos) {
    constexpr uint8_t short_right = S == WHITE ? 1 : 4, long_right = S == WHITE ? 2 : 8;
    constexpr int short_sq = S == WHITE ? G1 : G8, long_sq = S == WHITE ? C1 : C8;
    const uint8_t rights = pos.ply->castling;
    int v = shelter<S>(pos, S == WHITE ? pos.white_king_sq : pos.black_king_sq);
    if (rights & short_right) v = std::min(v, shelter<S>(pos, short_sq) + 5);
    if (rights & long_right) v = std::min(v, shelter<S>(pos, long_sq) + 5);
    return PS(v, 0);
}

// ---- table slots -------------------------------------------------------------------

// The three data words after the check word. The table is read and written
// word by word without locks; a torn entry simply fails its check.
inline uint64_t data_xor(const uint64_t* w) { return w[1] ^ w[2] ^ w[3]; }

inline PawnEntry* slot(uint64_t pawn_key) {
    return pawn_table.entries + (uint32_t(pawn_key) & (pawn_table.entry_count - 1));
}

// Storage kept for the case that no block of even 1 MB can be allocated.
alignas(64) PawnEntry FallbackTable[PAWN_ENTRIES_PER_MB];
PawnEntry* allocated_block = nullptr;

}  // namespace

// ---- public interface ----------------------------------------------------------------

int shelter_white(const Position& pos, int king_sq) { return shelter<WHITE>(pos, king_sq); }
int shelter_black(const Position& pos, int king_sq) { return shelter<BLACK>(pos, king_sq); }

void init_shelter_tables() {
    for (int kf = 0; kf < 8; ++kf) {
        ShelterRowsForFile& t = ShelterTable[kf];
        std::memset(&t, 0, sizeof t);
        for (int i = 0; i < 3; ++i) {
            t.files[i] = ShelterFiles[kf][i];
            std::memcpy(t.rows[i], OwnRows[i], 8);
            std::memcpy(t.rows[ROW_STORM + i], StormRows[i], 8);
        }
        std::memcpy(t.rows[ROW_DIAGONAL], DiagonalRows[std::min(kf, 7 - kf)], 8);
        t.rows[ROW_UNMOVED][0] = UNMOVED_SHELTER;
    }
    init_kpk_tables();
}

void evaluate_pawns(const Position& pos, PawnEntry& entry) {
    std::memset(&entry, 0, sizeof entry);
    const Bitboard white = pos.pieces[WHITE_PAWN], black = pos.pieces[BLACK_PAWN];

    // One penalty per pawn island.
    const unsigned wf = file_set(white), bf = file_set(black);
    int32_t score = 3 * (popcount(bf & ~(bf << 1) & 0xFF) - popcount(wf & ~(wf << 1) & 0xFF));

    int white_min = 30000, black_min = 30000;
    score += score_side<WHITE>(pos, entry, white_min, black_min);
    score -= score_side<BLACK>(pos, entry, white_min, black_min);

    entry.white_files = uint8_t(popcount(wf));
    entry.black_files = uint8_t(popcount(bf));
    entry.open_files = uint8_t(8 - popcount(wf | bf));
    entry.white_draw_factor = uint8_t(FileCountFactor[popcount(wf & ~bf)] * FileCountFactor[entry.white_files]);
    entry.black_draw_factor = uint8_t(FileCountFactor[popcount(bf & ~wf)] * FileCountFactor[entry.black_files]);

    // The king nearer to the pawns is the better placed one for the ending.
    if (white | black) score += black_min - white_min;

    // A king touching an undefended enemy pawn is about to win it.
    if (KingAttacks[pos.white_king_sq] & black & ~PawnSide<BLACK>::pawn_attacks(black)) score += 5;
    if (KingAttacks[pos.black_king_sq] & white & ~PawnSide<WHITE>::pawn_attacks(white)) score -= 5;

    // Castling rights are worth keeping in the opening.
    const uint8_t rights = pos.ply->castling;
    score += PS(5 * (popcount(rights & 3) - popcount(rights & 12)), 0);
    entry.score = score;

    entry.white_shelter = castled_shelter<WHITE>(pos);
    entry.black_shelter = castled_shelter<BLACK>(pos);

    uint64_t w[4];
    std::memcpy(w, &entry, sizeof w);
    const uint64_t check = pos.ply->pawn_key ^ data_xor(w);
    uint64_t* dst = reinterpret_cast<uint64_t*>(slot(pos.ply->pawn_key));
    std::atomic_ref<uint64_t>(dst[0]).store(check, std::memory_order_relaxed);
    for (int i = 1; i < 4; ++i) std::atomic_ref<uint64_t>(dst[i]).store(w[i], std::memory_order_relaxed);
    entry.key_check = pos.ply->pawn_key;
}

bool pawn_probe(const Position& pos, PawnEntry& entry) {
    const uint64_t key = pos.ply->pawn_key;
    uint64_t* src = reinterpret_cast<uint64_t*>(slot(key));
    // Four loads into registers and four stores: going through a local array
    // made the compiler read back the words just stored with wider loads,
    // which have to wait for those stores to complete.
    const uint64_t w1 = std::atomic_ref<uint64_t>(src[1]).load(std::memory_order_relaxed);
    const uint64_t w2 = std::atomic_ref<uint64_t>(src[2]).load(std::memory_order_relaxed);
    const uint64_t w3 = std::atomic_ref<uint64_t>(src[3]).load(std::memory_order_relaxed);
    const uint64_t w0 = std::atomic_ref<uint64_t>(src[0]).load(std::memory_order_relaxed) ^ w1 ^ w2 ^ w3;
    char* dst = reinterpret_cast<char*>(&entry);
    std::memcpy(dst, &w0, 8);
    std::memcpy(dst + 8, &w1, 8);
    std::memcpy(dst + 16, &w2, 8);
    std::memcpy(dst + 24, &w3, 8);
    return w0 == key;
}

int pawn_table_resize(int megabytes) {
    int mb = std::clamp(megabytes, 1, 1024);
    mb = 1 << (31 - __builtin_clz(unsigned(mb)));   // round down to a power of two

    if (allocated_block) aligned_free_bytes(allocated_block);
    allocated_block = nullptr;
    pawn_table.entries = nullptr;

    // A table beyond what the machine can hold is cut down to what fits, and
    // when the allocation still fails, to the largest power of two it gets.
    const uint64_t available = memory_available_bytes();
    while (mb > 1 && !table_fits_memory(uint64_t(mb) * PAWN_ENTRIES_PER_MB * sizeof(PawnEntry), available)) mb /= 2;
    for (; mb >= 1; mb /= 2) {
        const size_t bytes = size_t(mb) * PAWN_ENTRIES_PER_MB * sizeof(PawnEntry);
        // Probes land on random pages: from 2 MB on, the table takes whole huge pages.
        const size_t alignment = bytes >= HUGE_PAGE_BYTES ? HUGE_PAGE_BYTES : 64;
        if (void* p = aligned_alloc_bytes(alignment, bytes)) {
            advise_huge_pages(p, bytes);
            allocated_block = static_cast<PawnEntry*>(p);
            pawn_table.entries = allocated_block;
            break;
        }
    }
    if (!pawn_table.entries) {
        mb = 1;
        pawn_table.entries = FallbackTable;
    }
    pawn_table.entry_count = uint64_t(mb) * PAWN_ENTRIES_PER_MB;
    pawn_table_clear();
    return mb;
}

void pawn_table_clear() {
    if (pawn_table.entries) zero_memory_parallel(static_cast<void*>(pawn_table.entries), pawn_table.entry_count * sizeof(PawnEntry));
}
