#include "syzygy/syzygy.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cerrno>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbprobe.h>

#include "platform/platform.h"
#include "console/console.h"
#include "syzygy/file_check.h"

namespace {

int largest = 0;
bool library_ready = false;
bool exit_hook_set = false;
Lock probe_lock;
bool probe_lock_ready = false;

// The private directory of links to the files that passed the check.
std::string link_dir;
std::vector<std::string> links;

// The longest directory name we hand on: a file name of up to 8 men and its
// suffix must still fit the system's path limit.
constexpr size_t DIRECTORY_NAME_MAX = PATH_MAX - 24;

// The position as the library wants it: one bitboard per colour and per kind.
struct Boards {
    uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
};

Boards boards_of(const Position& pos) {
    const Bitboard* p = pos.pieces;
    return Boards{p[WHITE_MEN],
                  p[BLACK_MEN],
                  p[WHITE_KING] | p[BLACK_KING],
                  p[WHITE_QUEEN] | p[BLACK_QUEEN],
                  p[WHITE_ROOK] | p[BLACK_ROOK],
                  p[WHITE_LIGHT_BISHOP] | p[WHITE_DARK_BISHOP] | p[BLACK_LIGHT_BISHOP] | p[BLACK_DARK_BISHOP],
                  p[WHITE_KNIGHT] | p[BLACK_KNIGHT],
                  p[WHITE_PAWN] | p[BLACK_PAWN]};
}

bool in_range(const Position& pos) {
    return library_ready && !pos.ply->castling && popcount(pos.occupied) <= largest;
}

// Table name and suffix of a directory entry ("KQvKR", WDL), or false.
bool table_file(const char* entry, std::string& name, SyzygyKind& kind) {
    const size_t n = std::strlen(entry);
    if (n < 6 || n > 20) return false;
    const char* suffix = entry + n - 5;
    if (!std::strcmp(suffix, ".rtbw")) kind = SYZYGY_WDL;
    else if (!std::strcmp(suffix, ".rtbz")) kind = SYZYGY_DTZ;
    else return false;
    name.assign(entry, n - 5);
    return true;
}

void remove_links() {
    for (const std::string& l : links) unlink(l.c_str());
    links.clear();
    if (!link_dir.empty()) rmdir(link_dir.c_str());
    link_dir.clear();
}

constexpr const char* LINK_DIR_PREFIX = "moldrak-syzygy-";

std::string temporary_root() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp && std::strlen(tmp) < 1024 ? tmp : "/tmp";
}

// An engine that was killed leaves its link directory behind. Such a
// directory carries the engine's process number in its name; one whose
// process is gone, that is ours and that holds nothing but links is removed.
void remove_stale_link_dirs(const std::string& root) {
    DIR* d = opendir(root.c_str());
    if (!d) return;
    const size_t prefix = std::strlen(LINK_DIR_PREFIX);
    std::vector<std::string> stale;
    while (const dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (std::strncmp(name, LINK_DIR_PREFIX, prefix)) continue;
        char* end = nullptr;
        const long pid = std::strtol(name + prefix, &end, 10);
        if (end == name + prefix || *end != '-' || pid <= 0 || pid == long(getpid())) continue;
        if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        stale.push_back(root + "/" + name);
    }
    closedir(d);
    for (const std::string& dir : stale) {
        struct stat st;
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
        DIR* links_dir = opendir(dir.c_str());
        if (!links_dir) continue;
        std::vector<std::string> entries;
        bool only_links = true;
        while (const dirent* e = readdir(links_dir)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            const std::string path = dir + "/" + e->d_name;
            struct stat ls;
            if (lstat(path.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) only_links = false;
            entries.push_back(path);
        }
        closedir(links_dir);
        if (!only_links) continue;
        for (const std::string& path : entries) unlink(path.c_str());
        rmdir(dir.c_str());
    }
}

bool make_link_dir() {
    const std::string root = temporary_root();
    remove_stale_link_dirs(root);
    std::string pattern = root + "/" + LINK_DIR_PREFIX + std::to_string(long(getpid())) + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return false;
    link_dir = buf.data();
    return true;
}

struct Scan {
    std::vector<std::string> names;   // "KQvK.rtbw" taken so far, first directory wins
    int wdl = 0, dtz = 0, damaged = 0, directories = 0;
};

bool taken(const Scan& scan, const std::string& file) {
    for (const std::string& n : scan.names)
        if (n == file) return true;
    return false;
}

void scan_directory(const std::string& dir, Scan& scan) {
    if (dir.size() > DIRECTORY_NAME_MAX) {
        console_print("info string Syzygy directory name longer than %d characters, skipped: %.60s...\n",
                      int(DIRECTORY_NAME_MAX), dir.c_str());
        return;
    }
    char absolute[PATH_MAX];
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !realpath(dir.c_str(), absolute)) {
        console_print("info string Syzygy directory not found: %s\n", dir.c_str());
        return;
    }
    DIR* d = opendir(absolute);
    if (!d) {
        console_print("info string Syzygy directory cannot be read: %s\n", dir.c_str());
        return;
    }
    ++scan.directories;
    std::vector<std::string> entries;
    while (const dirent* e = readdir(d)) entries.emplace_back(e->d_name);
    closedir(d);

    for (const std::string& entry : entries) {
        std::string name;
        SyzygyKind kind;
        SyzygyMaterial material;
        if (!table_file(entry.c_str(), name, kind) || !syzygy_parse_name(name.c_str(), material)) continue;
        if (taken(scan, entry)) continue;
        const std::string path = std::string(absolute) + "/" + entry;
        if (path.size() >= PATH_MAX) continue;
        char reason[SYZYGY_REASON_SIZE];
        if (!syzygy_check_file(path.c_str(), material, kind, reason)) {
            console_print("info string Syzygy file %s not used: %s\n", path.c_str(), reason);
            ++scan.damaged;
            continue;
        }
        const std::string link = link_dir + "/" + entry;
        if (symlink(path.c_str(), link.c_str()) != 0) {
            console_print("info string Syzygy file %s not used: cannot be linked\n", path.c_str());
            continue;
        }
        links.push_back(link);
        scan.names.push_back(entry);
        ++(kind == SYZYGY_WDL ? scan.wdl : scan.dtz);
    }
}

unsigned promotes_of(uint32_t move) {
    const int special = move_special(move);
    return special >= SPECIAL_PROMO_N ? unsigned(8 - special) : TB_PROMOTES_NONE;
}

// The list word of a move the library names, or 0.
uint32_t* find_word(uint32_t* moves, unsigned from, unsigned to, unsigned promotes) {
    for (uint32_t* p = moves; *p; ++p)
        if (unsigned(move_from(*p)) == from && unsigned(move_to(*p)) == to && promotes_of(*p) == promotes) return p;
    return nullptr;
}

// A root move's list word with the rank the library gives it.
struct Ranked {
    uint32_t word;
    int rank;
};

TbRootMoves root_buffer;   // about 100 KB: kept out of the command thread's stack
unsigned root_results[TB_MAX_MOVES];

}  // namespace

// The library's tb_free leaves it unable to start again (a later tb_init
// crashes), while tb_init itself replaces whatever an earlier call set up. So
// unloading only stops the probes; the next load starts the library afresh.
void syzygy_unload() {
    library_ready = false;
    largest = 0;
    remove_links();
}

void syzygy_load(const char* paths) {
    if (!probe_lock_ready) {
        lock_init(probe_lock);
        probe_lock_ready = true;
    }
    if (!exit_hook_set) {
        std::atexit(syzygy_unload);
        exit_hook_set = true;
    }
    syzygy_unload();
    if (!paths || !*paths) return;
    if (!make_link_dir()) {
        console_print("info string Syzygy tables not loaded: no private directory for them\n");
        return;
    }
    Scan scan;
    const char* start = paths;
    for (;;) {
        const char* end = std::strchr(start, ':');
        const std::string dir = end ? std::string(start, end) : std::string(start);
        if (!dir.empty()) scan_directory(dir, scan);
        if (!end) break;
        start = end + 1;
    }
    if (scan.wdl + scan.dtz == 0) {
        console_print("info string Syzygy tables: none found\n");
        remove_links();
        return;
    }
    library_ready = tb_init(link_dir.c_str());
    largest = library_ready ? int(TB_LARGEST) : 0;
    if (!library_ready) {
        console_print("info string Syzygy tables could not be set up\n");
        syzygy_unload();
        return;
    }
    console_print("info string Syzygy tables: %d WDL and %d DTZ files from %d directories, up to %d men\n", scan.wdl,
                  scan.dtz, scan.directories, largest);
}

int syzygy_largest() { return largest; }

int syzygy_probe_wdl(const Position& pos) {
    const Boards b = boards_of(pos);
    lock_enter(probe_lock);
    const unsigned r = tb_probe_wdl(b.white, b.black, b.kings, b.queens, b.rooks, b.bishops, b.knights, b.pawns,
                                    pos.ply->rule50, pos.ply->castling, pos.ply->ep_square, pos.white_to_move);
    lock_leave(probe_lock);
    return r == TB_RESULT_FAILED ? SYZYGY_FAILED : int(r);
}

int syzygy_probe_position(const Position& pos) {
    if (!in_range(pos)) return SYZYGY_FAILED;
    const Boards b = boards_of(pos);
    const unsigned r = tb_probe_wdl_impl(b.white, b.black, b.kings, b.queens, b.rooks, b.bishops, b.knights, b.pawns,
                                         pos.ply->ep_square, pos.white_to_move);
    return r == TB_RESULT_FAILED ? SYZYGY_FAILED : int(r);
}

bool syzygy_rank_root(const Position& pos, uint32_t* moves, bool rule50, bool repeated, SyzygyRootChoice& out) {
    if (!in_range(pos) || !moves[0]) return false;
    const Boards b = boards_of(pos);
    const unsigned r50 = pos.ply->rule50, ep = pos.ply->ep_square;
    const bool turn = pos.white_to_move;
    bool by_dtz = tb_probe_root_dtz(b.white, b.black, b.kings, b.queens, b.rooks, b.bishops, b.knights, b.pawns, r50,
                                    0, ep, turn, repeated, rule50, &root_buffer) != 0;
    if (!by_dtz && !tb_probe_root_wdl(b.white, b.black, b.kings, b.queens, b.rooks, b.bishops, b.knights, b.pawns,
                                      r50, 0, ep, turn, rule50, &root_buffer))
        return false;

    // Every listed move needs its rank, or the tables cannot decide.
    int n = 0;
    for (; moves[n]; ++n) {}
    std::vector<Ranked> ranked;
    ranked.reserve(n);
    int best = INT_MIN;
    for (int i = 0; i < n; ++i) {
        int rank = INT_MIN;
        for (unsigned j = 0; j < root_buffer.size; ++j) {
            const TbMove m = root_buffer.moves[j].move;
            if (unsigned(move_from(moves[i])) == TB_MOVE_FROM(m) && unsigned(move_to(moves[i])) == TB_MOVE_TO(m) &&
                promotes_of(moves[i]) == TB_MOVE_PROMOTES(m)) {
                rank = root_buffer.moves[j].tbRank;
                break;
            }
        }
        if (rank == INT_MIN) return false;
        ranked.push_back(Ranked{moves[i], rank});
        if (rank > best) best = rank;
    }

    // A lost position resists longest with the moves that put the next
    // capture or pawn move furthest away.
    std::vector<int> distance(n, 0);
    int longest = 0;
    if (best < 0 && by_dtz) {
        const unsigned root = tb_probe_root(b.white, b.black, b.kings, b.queens, b.rooks, b.bishops, b.knights,
                                            b.pawns, r50, 0, ep, turn, root_results);
        if (root != TB_RESULT_FAILED) {
            for (unsigned j = 0; j < TB_MAX_MOVES && root_results[j] != TB_RESULT_FAILED; ++j) {
                const unsigned res = root_results[j];
                uint32_t* w = find_word(moves, TB_GET_FROM(res), TB_GET_TO(res), TB_GET_PROMOTES(res));
                if (!w) continue;
                const int i = int(w - moves);
                if (ranked[i].rank != best) continue;
                distance[i] = int(TB_GET_DTZ(res));
                if (distance[i] > longest) longest = distance[i];
            }
        }
    }

    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (ranked[i].rank == best && distance[i] == longest) moves[kept++] = ranked[i].word;
    moves[kept] = 0;

    // The library ranks a win within the fifty-move rule 900 or more (1000
    // when no repetition or earlier moves eat into it), a loss the fifty-move
    // rule cannot save -900 or less; what lies between is a draw under the
    // rule. Without the rule every positive rank wins.
    const int bound = rule50 ? 900 : 1;
    out.result = best >= bound ? SYZYGY_WIN : best > 0 ? SYZYGY_CURSED_WIN : best == 0 ? SYZYGY_DRAW
               : best > -bound ? SYZYGY_BLESSED_LOSS : SYZYGY_LOSS;
    out.kept = kept;
    out.total = n;
    out.by_dtz = by_dtz;
    return true;
}
