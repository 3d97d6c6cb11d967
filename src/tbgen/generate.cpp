#include "tbgen/generate.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <signal.h>
#include <set>
#include <sys/mman.h>
#include <unistd.h>

#include "core/checksum.h"
#include "platform/platform.h"
#include "tablebase/checksums.h"
#include "tablebase/total.h"
#include "tbgen/moves.h"
#include "tbgen/solve.h"
#include "tbgen/writers.h"

namespace tbgen {

namespace {

using Clock = std::chrono::steady_clock;

// Block size handed to triple_file. TripleFile keeps its block size in 16 bits, so a larger value
// here has to stay within 65535.
constexpr int TRIPLE_BLOCK_SIZE = 512;

// Both colour views of a material give the same id, the smaller of the two names in character
// order. "Qr" and "Rq" both become "Qr", so the sets and maps of run_generator hold the pair once.
std::string material_id(const std::string& name) { return std::min(canonical_name(name), swapped_name(name)); }

int pawn_count(const std::string& name) {
    return int(std::count(name.begin(), name.end(), 'P') + std::count(name.begin(), name.end(), 'p'));
}

// A material that looks the same from both sides, such as "Qq", has one table; others have one for
// each view, because a table covers a single side to move. "Qr" gives "Qr" and "Rq".
std::vector<std::string> table_names(const std::string& id) {
    const std::string a = canonical_name(id), b = swapped_name(id);
    if (a == b) return {a};
    return {a, b};
}

// Names leave out the two kings, hence the 2: "Qr" has four men and goes to root/4.
std::string men_dir(const std::string& root, const std::string& name) {
    return root + "/" + std::to_string(name.size() + 2);
}

std::vector<std::string> files_of(const std::string& root, const std::string& name) {
    const std::string dir = men_dir(root, name), disp = display_name(name);
    std::vector<std::string> files = {dir + "/COMP." + disp, dir + "/iCOMP." + disp};
    // Three letters are five men with the kings, the largest size that gets a win/draw/loss file.
    // write_table uses the same limit; if the two differed, complete would wait for files that are
    // not written, or overlook missing ones.
    if (name.size() <= 3) files.push_back(dir + "/TRIPLE." + name);
    return files;
}

// Tests that every data file and its sidecar exist, for both colour views, without reading their
// contents. A file-system error counts as absent, so the material is solved again.
bool complete(const std::string& root, const std::string& id) {
    for (const std::string& name : table_names(id))
        for (const std::string& f : files_of(root, name)) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(f, ec) ||
                !std::filesystem::is_regular_file(checksum_sidecar_path(f), ec))
                return false;
        }
    return true;
}

std::string write_failure(const std::string& path, int error) { return "cannot write " + path + ": " + std::strerror(error); }

// The sidecar goes first: data that lands later is checked against it. When
// the data cannot be written the sidecar goes again, so that no checksum
// file is left without its data.
bool write_with_sidecar(const std::string& path, const std::vector<uint8_t>& bytes, const std::vector<uint32_t>* blocks,
                        std::string& error) {
    FileChecksums c;
    c.file_size = bytes.size();
    c.file_crc = crc32(bytes.data(), bytes.size());
    if (blocks) {
        c.has_blocks = true;
        c.blocks = *blocks;
    }
    const std::string sidecar = checksum_sidecar_path(path);
    int e = 0;
    if (!write_checksums(sidecar, c, &e)) {
        error = write_failure(sidecar, e);
        return false;
    }
    e = write_file_atomic(path.c_str(), bytes.data(), bytes.size());
    if (e) {
        std::remove(sidecar.c_str());
        error = write_failure(path, e);
        return false;
    }
    return true;
}

// The distance bytes the engine reads of the indices [first, first + count):
// 1 win, 2 draw, 3 + n a loss after n moves, 0 no position. They are made a
// block at a time as the files are written, so that a table's values are
// never held twice.
void total_bytes(const Table& t, uint64_t first, uint64_t count, uint8_t* out) {
    const Layout& l = t.layout;
    IndexDigits digits = index_digits(l, first);
    for (uint64_t k = 0; k < count; ++k, next_index(l, digits)) {
        const uint64_t i = first + k;
        GenPos p;
        if (!place(l, digits, p) || !legal(p)) {
            out[k] = 0;
            continue;
        }
        const unsigned v = t.distances.empty() ? (t.value[i] == DRAW ? 0xFFFF : t.value[i]) : t.distances[i];
        out[k] = v == 0xFFFF ? 2 : (v & 1) ? 1 : uint8_t(3 + v / 2);
    }
}

int result_of(uint8_t v) { return v == DRAW ? 0 : (v & 1) ? 1 : -1; }

// The symbols of the win/draw/loss table: positions the probe settles by
// itself (five men in check, captures that already reach the result) may
// hold any worse symbol, which lengthens the runs. The solver kept the best
// result of every position's captures.
std::vector<uint8_t> triple_symbols(const Table& t, const ByteArray& captures, int threads) {
    const Layout l = triple_layout(t.name);
    std::vector<uint8_t> out(l.positions);
    parallel_for(out.size(), threads, [&](uint64_t begin, uint64_t end) {
        IndexDigits digits = index_digits(l, begin);
        for (uint64_t i = begin; i < end; ++i, next_index(l, digits)) {
            GenPos p;
            out[i] = 0;
            if (!place(l, digits, p) || !legal(p)) continue;
            if (p.n >= 3 && in_check(p)) continue;
            const uint64_t j = encode(t.layout, p);
            const int own = result_of(t.value[j]);
            // CAPTURE_LOSS .. CAPTURE_WIN as -1 .. 1, no capture below them all.
            const int best = capture_result(captures, j) - CAPTURE_DRAW;
            out[i] = uint8_t(2 - own) | (best >= own ? TRIPLE_OR_WORSE : 0);
        }
    });
    return out;
}

bool make_directory(const std::string& dir, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec && !std::filesystem::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) error = "cannot create " + dir + ": " + ec.message();
    return !ec;
}

// Writes the files of one table; when one fails, those already written go
// again too, so that the table is either whole or absent.
bool write_table(const Table& t, const ByteArray& captures, const std::string& root, int threads,
                 uint64_t& bytes_written, std::string& error) {
    const std::string dir = men_dir(root, t.name), disp = display_name(t.name);
    if (!make_directory(dir, error)) return false;
    TotalFiles files = total_files(t.layout.positions, threads, [&](uint64_t first, uint64_t count, uint8_t* out) {
        total_bytes(t, first, count, out);
    });
    std::vector<uint32_t> block_crcs;
    for (size_t b = 0; b + 1 < files.block_start.size(); ++b) {
        const uint64_t size = files.block_start[b + 1] - files.block_start[b];
        if (size > 65536) {
            error = "a block of " + disp + " does not compress into 65536 bytes";
            return false;
        }
        block_crcs.push_back(crc32(files.data.data() + files.block_start[b], size));
    }
    std::vector<std::string> written;
    auto put = [&](const std::string& path, const std::vector<uint8_t>& bytes, const std::vector<uint32_t>* blocks) {
        if (!write_with_sidecar(path, bytes, blocks, error)) {
            for (const std::string& w : written) {
                std::remove(w.c_str());
                std::remove(checksum_sidecar_path(w).c_str());
            }
            return false;
        }
        written.push_back(path);
        bytes_written += bytes.size();
        return true;
    };
    if (!put(dir + "/COMP." + disp, files.data, &block_crcs) || !put(dir + "/iCOMP." + disp, files.index, nullptr))
        return false;
    if (t.name.size() <= 3) {
        const std::vector<uint8_t> symbols = triple_symbols(t, captures, threads);
        const std::vector<uint8_t> file = triple_file(symbols.data(), symbols.size(), TRIPLE_BLOCK_SIZE);
        if (!put(dir + "/TRIPLE." + t.name, file, nullptr)) return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> read_whole_file(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    if (size > 0) {
        out.resize(size_t(size));
        std::fseek(f, 0, SEEK_SET);
        // A short read gives an empty vector rather than part of the file, so callers have a
        // single failure case to test.
        if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    }
    std::fclose(f);
    return out;
}

namespace {

// Reads the distance files back and compares every block with the values.
uint64_t verify_files(const Table& t, const std::string& root, int threads) {
    const std::string dir = men_dir(root, t.name), disp = display_name(t.name);
    const uint64_t positions = t.layout.positions;
    const std::vector<uint8_t> index = read_whole_file(dir + "/iCOMP." + disp), data = read_whole_file(dir + "/COMP." + disp);
    const uint64_t blocks = (positions + 65535) / 65536;
    if (index.size() != 16 + 4 * (blocks + 1)) return 1;
    std::atomic<uint64_t> bad{0};
    // The engine's decompressor works in buffers of its own, one call at a
    // time; the expected bytes are made beside it on every thread.
    std::mutex decompressing;
    parallel_for(blocks, threads, [&](uint64_t begin, uint64_t end) {
        std::vector<uint8_t> out(65536), expected(65536);
        for (uint64_t b = begin; b < end; ++b) {
            uint32_t from, to;
            std::memcpy(&from, &index[16 + 4 * b], 4);
            std::memcpy(&to, &index[20 + 4 * b], 4);
            const uint64_t count = std::min<uint64_t>(65536, positions - b * 65536);
            total_bytes(t, b * 65536, count, expected.data());
            bool ok = to >= from && to <= data.size();
            if (ok) {
                std::lock_guard<std::mutex> hold(decompressing);
                ok = total_decompress(data.data() + from, int(to - from), out.data()) == int(count);
            }
            if (!ok || std::memcmp(out.data(), expected.data(), count) != 0) bad.fetch_add(1);
        }
    });
    return bad.load();
}

// Finished tables of five men and more wait for later materials in files of
// their own, mapped while no material reads them, so that memory holds only
// what is in use.
std::string scratch_path(const std::string& root, const std::string& name) {
    return root + "/.tbgen-work/" + name + ".values";
}

bool map_parked(Table* t, const std::string& root) {
    const int fd = open(scratch_path(root, t->name).c_str(), O_RDONLY);
    if (fd < 0) return false;
    void* m = mmap(nullptr, t->layout.positions, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED) return false;
    t->mapped = m;
    t->mapped_size = t->layout.positions;
    t->value = static_cast<const uint8_t*>(m);
    return true;
}

// The exact distances of a table that keeps them wait beside its bytes; they
// are written first, so that complete bytes always have them.
std::string distances_path(const std::string& root, const std::string& name) {
    return root + "/.tbgen-work/" + name + ".distances";
}

bool park(Table* t, const std::string& root, std::string& error) {
    const std::string path = scratch_path(root, t->name);
    if (!make_directory(std::filesystem::path(path).parent_path().string(), error)) return false;
    if (!t->distances.empty()) {
        const std::string distances = distances_path(root, t->name);
        if (const int e = write_file_atomic(distances.c_str(), t->distances.data(), t->distances.size() * sizeof(uint16_t))) {
            error = write_failure(distances, e);
            return false;
        }
    }
    if (const int e = write_file_atomic(path.c_str(), t->storage.data(), t->storage.size())) {
        error = write_failure(path, e);
        return false;
    }
    t->parked = true;
    if (!map_parked(t, root)) {
        error = "cannot map " + path + ": " + std::strerror(errno);
        return false;
    }
    ByteArray().swap(t->storage);
    return true;
}

// A material's captures and promotions probe the tables they reach at random:
// those are read back whole into memory first, since the pages of a mapped
// file may have left memory since they were written and would then come
// back from disk one at a time.
bool bring_in(Table* t, const std::string& root) {
    if (!t->mapped) return true;
    ByteArray bytes(t->layout.positions);
    FILE* f = std::fopen(scratch_path(root, t->name).c_str(), "rb");
    if (!f) return false;
    const bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!ok) return false;
    t->storage.swap(bytes);
    t->value = t->storage.data();
    munmap(t->mapped, t->mapped_size);
    t->mapped = nullptr;
    return true;
}

bool send_out(Table* t, const std::string& root) {
    if (!t->parked || t->mapped) return true;
    if (!map_parked(t, root)) return false;
    ByteArray().swap(t->storage);
    return true;
}

// A complete material that later ones read comes back from the scratch files
// an interrupted run left, when they are all there, instead of being solved again.
bool parked_complete(const std::string& id, const std::string& root) {
    for (const std::string& name : table_names(id)) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(scratch_path(root, name), ec);
        if (ec || size != total_layout(name).positions) return false;
    }
    return true;
}

bool resume_parked(const std::string& id, const std::string& root, Solved& out) {
    if (!parked_complete(id, root)) return false;
    out.tables.clear();
    out.captures.clear();
    for (const std::string& name : table_names(id)) {
        Table* t = new Table;
        t->name = name;
        t->layout = total_layout(name);
        t->parked = true;
        out.tables.push_back(t);
        std::error_code ec;
        bool distances_ok = true;
        if (std::filesystem::exists(distances_path(root, name), ec)) {
            const std::vector<uint8_t> bytes = read_whole_file(distances_path(root, name));
            distances_ok = bytes.size() == t->layout.positions * sizeof(uint16_t);
            if (distances_ok) {
                t->distances.resize(t->layout.positions);
                std::memcpy(t->distances.data(), bytes.data(), bytes.size());
            }
        }
        if (!distances_ok || !map_parked(t, root)) {
            for (Table* u : out.tables) {
                if (u->mapped) munmap(u->mapped, u->mapped_size);
                delete u;
            }
            out.tables.clear();
            return false;
        }
    }
    for (Table* t : out.tables) register_table(t);
    return true;
}

// Frees a table and takes it out of the registry, leaving its files.
void release(Table* t) {
    unregister_table(t->name);
    if (t->mapped) munmap(t->mapped, t->mapped_size);
    delete t;
}

// A run that shares the directory with others leaves every scratch file
// there, since the others may read it.
void drop(Table* t, const std::string& root, bool shared) {
    if (t->parked && !shared) {
        std::remove(scratch_path(root, t->name).c_str());
        std::remove(distances_path(root, t->name).c_str());
    }
    release(t);
}

// Whether the captures and promotions of a material reach a table whose
// distances outgrow a byte, which makes it solved in 16 bits at once.
bool reads_wide(const std::string& id) {
    for (const std::string& s : successors(id)) {
        Piece codes[MAX_MEN];
        name_codes(s, codes);
        const Table* t = find_table(codes, int(s.size()));
        if (t && !t->distances.empty()) return true;
    }
    return false;
}

bool process_alive(long pid) { return kill(pid_t(pid), 0) == 0 || errno == EPERM; }

// Removes what runs killed between a write and its rename left under the
// temporary names of the run's files: only those of processes that are gone,
// since another run may be writing into the same directory.
int remove_leftovers(const std::string& root, const std::vector<std::string>& order) {
    std::map<std::string, std::set<std::string>> wanted;   // directory -> file names
    for (const std::string& id : order)
        for (const std::string& name : table_names(id)) {
            for (const std::string& f : files_of(root, name)) {
                const std::filesystem::path p(f);
                wanted[p.parent_path().string()].insert(p.filename().string());
                wanted[p.parent_path().string()].insert(std::filesystem::path(checksum_sidecar_path(f)).filename().string());
            }
            for (const std::filesystem::path scratch : {scratch_path(root, name), distances_path(root, name)})
                wanted[scratch.parent_path().string()].insert(scratch.filename().string());
        }
    int removed = 0;
    for (const auto& [dir, names] : wanted) {
        std::error_code ec;
        std::vector<std::filesystem::path> doomed;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string leaf = it->path().filename().string();
            const char* file = nullptr;
            size_t length = 0;
            const long pid = atomic_temp_owner(leaf.c_str(), &file, &length);
            if (pid && names.count(std::string(file, length)) && pid != long(getpid()) && !process_alive(pid))
                doomed.push_back(it->path());
        }
        for (const auto& path : doomed) removed += std::filesystem::remove(path, ec) ? 1 : 0;
    }
    return removed;
}

// The materials whose tables the captures and promotions of the material read.
std::set<std::string> reached_materials(const std::string& name) {
    std::set<std::string> reached;
    for (const std::string& s : successors(material_id(name))) reached.insert(material_id(s));
    return reached;
}

std::string human_bytes(double b) {
    char text[32];
    if (b >= 1e9) std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
    else if (b >= 1e6) std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
    else std::snprintf(text, sizeof text, "%.0f kB", b / 1e3);
    return text;
}

}  // namespace

unsigned long long memory_needed(const std::string& name, bool wide) {
    // Solving holds per position of both tables its value (two bytes in 16
    // bits) and its count of open moves, with pawns also what its captures
    // and promotions give (one byte each), and up to five men two bits of the
    // captures' results. Then the counts go, and writing holds the values (in
    // 16 bits the exact distances beside the bytes), the compressed file of
    // one table (taken as at most half a byte per position) and, up to five
    // men, its win/draw/loss symbols and their file. The tables its captures
    // and promotions reach are read in whole throughout, with their exact
    // distances where they keep them. The program itself, its start-up
    // tables, the threads' stacks and what the allocator keeps come on top.
    unsigned long long total = 0, largest = 0;
    for (const std::string& n : table_names(material_id(name))) {
        total += total_layout(n).positions;
        largest = std::max<unsigned long long>(largest, total_layout(n).positions);
    }
    unsigned long long read_back = 0;
    for (const std::string& id : reached_materials(name))
        for (const std::string& n : table_names(id)) {
            const unsigned long long positions = total_layout(n).positions;
            read_back += positions;
            Piece codes[MAX_MEN];
            name_codes(n, codes);
            const Table* t = find_table(codes, int(n.size()));
            if (t && !t->distances.empty()) read_back += 2 * positions;
        }
    const bool small = name.size() <= 3;
    const unsigned long long captures = small ? total / 4 : 0;
    const unsigned long long solving = ((wide ? 2 : 1) + 1 + (pawn_count(name) ? 1 : 0)) * total + captures;
    const unsigned long long writing =
        (wide ? 3 : 1) * total + captures + largest / 2 + (small ? 2 * largest : 0);
    return std::max(solving, writing) + read_back + PROCESS_BYTES;
}

// Appends to names, which may already hold earlier requests when a later one fails. Repeated
// materials are left in, since run_generator collects ids in a set.
bool expand_requests(const std::vector<std::string>& requests, std::vector<std::string>& names, std::string& error) {
    for (const std::string& s : requests) {
        // all_of is true for an empty string, so emptiness is tested first; an empty request then
        // fails in parse_material as no material.
        if (!s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const int men = std::atoi(s.c_str());
            if (men < 3 || men > 6) {
                error = "a number of men must be 3 to 6: " + s;
                return false;
            }
            // A number includes all smaller sizes: "5" asks for the materials of three, four and
            // five men.
            for (int m = 3; m <= men; ++m)
                for (const std::string& n : materials_of(m)) names.push_back(n);
            continue;
        }
        const std::string name = parse_material(s);
        if (name.empty()) {
            error = "not a material: " + s + " (write it as KQvKR)";
            return false;
        }
        names.push_back(name);
    }
    return true;
}

namespace {

// Fewer men first, then fewer pawns: a material's captures and promotions
// reach only materials that come before it.
bool smaller_first(const std::string& a, const std::string& b) {
    return std::make_tuple(a.size(), pawn_count(a), a) < std::make_tuple(b.size(), pawn_count(b), b);
}

// The materials asked for and all they reach, sub-materials first.
std::vector<std::string> run_order(const std::vector<std::string>& requested) {
    std::set<std::string> all;
    std::vector<std::string> stack;
    for (const std::string& n : requested) stack.push_back(material_id(n));
    while (!stack.empty()) {
        const std::string id = stack.back();
        stack.pop_back();
        if (!all.insert(id).second) continue;
        for (const std::string& s : successors(id)) stack.push_back(material_id(s));
    }
    std::vector<std::string> order(all.begin(), all.end());
    std::sort(order.begin(), order.end(), smaller_first);
    return order;
}

// reached_materials of id, smaller materials first, as the plan lists them.
std::vector<std::string> direct_dependencies(const std::string& id) {
    const std::set<std::string> reached = reached_materials(id);
    std::vector<std::string> out(reached.begin(), reached.end());
    std::sort(out.begin(), out.end(), smaller_first);
    return out;
}

}  // namespace

uint64_t material_positions(const std::string& name) {
    uint64_t positions = 0;
    for (const std::string& n : table_names(material_id(name))) positions += total_layout(n).positions;
    return positions;
}

double cpu_seconds_estimate(const std::string& name) {
    // Fitted to one-thread runs on this machine's slow cores: KBNvKR, 242
    // million positions, in 76 s; all of five men in 24,514 s, where the
    // pawns' promotions reach many more tables.
    return double(material_positions(name)) * (pawn_count(name) ? 0.78e-6 : 0.32e-6);
}

int print_plan(const std::vector<std::string>& requested, const RunOptions& options) {
    const std::vector<std::string> order = run_order(requested);
    std::printf("# moldrak-tbgen plan: %zu materials, dependencies first\n", order.size());
    std::printf("# material men positions memory-bytes memory-16-bit-bytes cpu-seconds state dependencies\n");
    // The longest chain of CPU time through the dependencies bounds the wall
    // time of any number of machines.
    std::map<std::string, double> chain;
    std::map<std::string, std::string> chain_from;
    double total = 0;
    for (const std::string& id : order) {
        std::string deps;
        double before = 0;
        for (const std::string& d : direct_dependencies(id)) {
            if (!deps.empty()) deps += ',';
            deps += material_label(canonical_name(d));
            if (chain[d] > before) {
                before = chain[d];
                chain_from[id] = d;
            }
        }
        const double cpu = cpu_seconds_estimate(id);
        chain[id] = before + cpu;
        total += cpu;
        std::printf("%s %zu %llu %llu %llu %.1f %s %s\n", material_label(canonical_name(id)).c_str(), id.size() + 2,
                    (unsigned long long)material_positions(id), memory_needed(id, options.wide), memory_needed(id, true),
                    cpu, complete(options.directory, id) ? "complete" : "missing", deps.empty() ? "-" : deps.c_str());
    }
    std::string last;
    for (const std::string& id : order)
        if (last.empty() || chain[id] > chain[last]) last = id;
    std::string path;
    for (std::string id = last; !id.empty(); id = chain_from.count(id) ? chain_from[id] : "")
        path = material_label(canonical_name(id)) + (path.empty() ? "" : " ") + path;
    std::printf("# total %.0f CPU seconds; critical path %.0f CPU seconds: %s\n", total, last.empty() ? 0.0 : chain[last],
                path.c_str());
    return 0;
}

int run_generator(const std::vector<std::string>& requested, const RunOptions& options) {
    const auto start = Clock::now();
    std::string error;
    if (options.directory.empty()) {
        std::printf("the output directory is empty: nothing generated\n");
        return 1;
    }
    if (!make_directory(options.directory, error) || access(options.directory.c_str(), W_OK | X_OK) != 0) {
        if (error.empty()) error = "cannot write into " + options.directory + ": " + std::strerror(errno);
        std::printf("%s: nothing generated\n", error.c_str());
        return 1;
    }
    const std::vector<std::string> order = run_order(requested);
    const bool shared = options.shared_work || options.keep_values;
    // Complete materials are solved again only when a material still to be written needs them.
    // A material that comes back from the scratch files needs none of its own successors.
    std::map<std::string, bool> write, solve_it, resumable;
    const int leftovers = remove_leftovers(options.directory, order);
    if (leftovers && !options.quiet) std::printf("removed %d temporary files of an interrupted run\n", leftovers);
    int complete_count = 0;
    for (const std::string& id : order) {
        const bool whole = complete(options.directory, id);
        complete_count += whole ? 1 : 0;
        write[id] = !whole || options.verify;
        resumable[id] = !write[id] && parked_complete(id, options.directory);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (write[*it]) solve_it[*it] = true;
        if (solve_it[*it] && !resumable[*it])
            for (const std::string& s : successors(*it)) solve_it[material_id(s)] = true;
    }
    std::map<std::string, size_t> last_use;
    for (size_t k = 0; k < order.size(); ++k)
        if (solve_it[order[k]] && !resumable[order[k]])
            for (const std::string& s : successors(order[k])) last_use[material_id(s)] = k;

    // Say at once, before hours of smaller materials, when a material cannot fit.
    // The budget: --memory, else what the machine has free.
    auto budget = [&]() -> unsigned long long { return options.memory ? options.memory : memory_available_bytes(); };
    const unsigned long long have = budget();
    for (const std::string& id : order)
        if (solve_it[id] && have && memory_needed(id, options.wide) > have) {
            std::printf("%s needs %s of memory, %s available: nothing generated\n",
                        material_label(canonical_name(id)).c_str(),
                        human_bytes(double(memory_needed(id, options.wide))).c_str(), human_bytes(double(have)).c_str());
            return 1;
        }
    uint64_t total_positions = 0, to_solve = 0, bytes = 0;
    for (const std::string& id : order)
        if (solve_it[id])
            for (const std::string& n : table_names(id)) to_solve += total_layout(n).positions;
    int tables = 0, failures = 0;
    std::map<std::string, Solved> alive;
    // A run that fails frees what it holds (its scratch files stay for the
    // next run), so that the leak check of a sanitized build, which ends the
    // process before stdout is flushed, neither fires nor swallows the message.
    auto give_up = [&](const std::vector<Table*>& held) {
        for (Table* t : held) release(t);
        for (auto& [other, kept] : alive)
            for (Table* t : kept.tables) release(t);
        alive.clear();
        return 1;
    };
    for (size_t k = 0; k < order.size(); ++k) {
        const std::string& id = order[k];
        if (!solve_it[id]) {
            if (!options.quiet) std::printf("%-8s complete, skipped\n", material_label(canonical_name(id)).c_str());
            continue;
        }
        // Which materials outgrow a byte shows only once solved: the 16-bit
        // retry is checked again before it starts (solve).
        const bool wide = options.wide || reads_wide(id);
        const std::set<std::string> reached = reached_materials(id);
        // The smaller tables that later materials read stay in memory beside it.
        unsigned long long kept = 0;
        for (const auto& [other, later] : alive)
            if (!reached.count(other))
                for (const Table* t : later.tables)
                    if (!t->mapped) kept += t->layout.positions + sizeof(uint16_t) * t->distances.size();
        const unsigned long long need = memory_needed(id, wide) + kept, retry = memory_needed(id, true) + kept,
                                 now = budget();
        const std::string needs = human_bytes(double(need)) + " of memory" +
                                  (wide ? "" : ", " + human_bytes(double(retry)) + " if its distances outgrow a byte");
        if (now && need > now) {
            std::printf("%s needs %s; %s available: not generated\n", material_label(canonical_name(id)).c_str(),
                        needs.c_str(), human_bytes(double(now)).c_str());
            return give_up({});
        }
        if (id.size() >= 4 && !options.quiet)
            std::printf("%s needs %s\n", material_label(canonical_name(id)).c_str(), needs.c_str());
        // A log file (a cluster job's) shows at once which material is being solved.
        std::fflush(stdout);
        const auto t0 = Clock::now();
        for (auto& [other, kept] : alive)
            for (Table* t : kept.tables)
                if (!(reached.count(other) ? bring_in(t, options.directory) : send_out(t, options.directory))) {
                    std::printf("cannot read back %s for %s\n", t->name.c_str(), material_label(canonical_name(id)).c_str());
                    return give_up({});
                }
        // The buffers the writers of earlier materials freed would otherwise
        // still count beside this material's tables.
        release_free_memory();
        Solved s;
        const bool resumed = !write[id] && resume_parked(id, options.directory, s);
        if (!resumed && !solve(id, options.threads, s, error, options.wide, retry, options.memory)) {
            std::printf("%s: %s\n", material_label(canonical_name(id)).c_str(), error.c_str());
            return give_up(s.tables);
        }
        uint64_t positions = 0;
        for (Table* t : s.tables) positions += t->layout.positions;
        if (write[id])
            for (size_t x = 0; x < s.tables.size(); ++x) {
                if (!write_table(*s.tables[x], s.captures[x], options.directory, options.threads, bytes, error)) {
                    std::printf("%s\n", error.c_str());
                    return give_up(s.tables);
                }
                ++tables;
            }
        if (options.verify)
            for (size_t x = 0; x < s.tables.size(); ++x) {
                const uint64_t bad = verify_table(*s.tables[x], options.threads);
                const uint64_t bad_blocks = verify_files(*s.tables[x], options.directory, options.threads);
                std::printf("verify %s: %llu positions disagree with their moves, %llu blocks with the files\n",
                            s.tables[x]->name.c_str(), (unsigned long long)bad, (unsigned long long)bad_blocks);
                if (bad || bad_blocks) ++failures;
            }
        total_positions += positions;
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double rate = double(total_positions) / std::max(elapsed, 1e-3);
        if (!options.quiet)
            std::printf("%-8s %s %13llu positions %7.1f s %8.2f M/s, done %llu of %llu, about %.0f s left\n",
                        material_label(canonical_name(id)).c_str(), write[id] ? "written" : resumed ? "resumed" : "solved ",
                        (unsigned long long)positions, seconds, double(positions) / std::max(seconds, 1e-3) / 1e6,
                        (unsigned long long)total_positions, (unsigned long long)to_solve,
                        double(to_solve - total_positions) / std::max(rate, 1.0));
        std::fflush(stdout);
        s.captures.clear();
        // Keep what later materials read; five men and more wait in files,
        // and so does what later runs read.
        const bool needed = last_use.count(id) && last_use[id] > k;
        for (size_t x = 0; x < s.tables.size(); ++x) {
            Table* t = s.tables[x];
            const bool for_later_runs = options.keep_values && write[id];
            if ((for_later_runs || (needed && t->name.size() >= 3)) && !t->parked &&
                !park(t, options.directory, error)) {
                std::printf("cannot keep %s for later materials: %s\n", t->name.c_str(), error.c_str());
                // The tables before this one are already dropped unless needed.
                return give_up(needed ? s.tables : std::vector<Table*>(s.tables.begin() + long(x), s.tables.end()));
            }
            if (!needed) drop(t, options.directory, shared);
        }
        if (needed) alive[id] = s;
        for (auto it = alive.begin(); it != alive.end();) {
            if (last_use[it->first] <= k) {
                for (Table* t : it->second.tables) drop(t, options.directory, shared);
                it = alive.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [id, s] : alive)
        for (Table* t : s.tables) drop(t, options.directory, shared);
    std::error_code ec;
    if (!shared) std::filesystem::remove(options.directory + "/.tbgen-work", ec);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d tables written, %d materials already complete, %llu positions, %llu bytes, %.1f s\n", tables,
                complete_count, (unsigned long long)total_positions, (unsigned long long)bytes, elapsed);
    if (options.verify) std::printf("verify: %s\n", failures ? "FAILED" : "all tables agree");
    return failures ? 1 : 0;
}

}  // namespace tbgen
