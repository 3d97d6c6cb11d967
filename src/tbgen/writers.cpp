#include "tbgen/writers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <queue>
#include <thread>

namespace tbgen {

namespace {

// ---- five-man run bytes ------------------------------------------------------------

struct RunWriter {
    std::vector<uint8_t> bytes;
    void put(bool exception, int choice, uint64_t length) {
        // The first byte holds the low 5 length bits, the exception flag, the choice bit and, in
        // bit 7, whether more bytes follow; those carry 7 bits each, low part first. Length 100
        // gives 4 | 0x80, then 3. Lengths are at least 1, so no byte is 0 and zero padding cannot
        // pass for a run.
        bytes.push_back(uint8_t((length & 31) | (exception ? 0x20 : 0) | (choice << 6) | (length >> 5 ? 0x80 : 0)));
        for (length >>= 5; length; length >>= 7) bytes.push_back(uint8_t((length & 0x7F) | (length >> 7 ? 0x80 : 0)));
    }
};

// Must mirror the size RunWriter::put produces, since block packing relies on it: 1 byte up to 31,
// 2 up to 4095.
size_t run_byte_count(uint64_t length) {
    size_t n = 1;
    for (length >>= 5; length; length >>= 7) ++n;
    return n;
}

// Each row lists the two states that can follow, so one bit names the target: from 2, bit 0 means
// 1 and bit 1 means 3. Staying in a state has no code, so callers must pass two different states
// from 1 to 3.
int choice_for(int from, int to) {
    static const int next[4][2] = {{0, 0}, {2, 3}, {1, 3}, {1, 2}};
    return next[from][0] == to ? 0 : 1;
}


// ---- six-man block compression ---------------------------------------------------------

void bijective_digits(uint64_t x, uint8_t one, uint8_t two, std::vector<uint8_t>& out) {
    // Base 2 with the digits 1 and 2, lowest first, so 0 writes nothing: 5 becomes one, two (1 + 2
    // * 2).
    while (x) {
        if (x & 1) out.push_back(one), x = (x - 1) / 2;
        else out.push_back(two), x = (x - 2) / 2;
    }
}

std::vector<uint8_t> run_length(const uint8_t* data, size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && data[j] == data[i]) ++j;
        // Only the extra copies are counted, ahead of the value: six 9s give 251, 252, 9.
        bijective_digits(j - i - 1, 251, 252, out);
        out.push_back(data[i]);
        i = j;
    }
    return out;
}

// Suffix array by induced sorting, in time linear in n: s holds values below
// k and ends in a 0 found nowhere else; sa gets the suffixes' starts in order.
void suffix_array(const int32_t* s, int32_t* sa, int32_t n, int32_t k) {
    // S-type suffixes are smaller than the one after them; the leftmost of
    // each run of them (LMS) are sorted first and induce the order of the rest.
    // Bit 0: S-type, bit 1: LMS; worked out without branches, since they would mostly guess wrong.
    std::vector<uint8_t> kind(static_cast<size_t>(n), 0);
    kind[size_t(n - 1)] = 1;
    for (int32_t i = n - 2; i >= 0; --i) kind[i] = uint8_t((s[i] < s[i + 1]) | ((s[i] == s[i + 1]) & kind[i + 1]));
    for (int32_t i = n - 1; i > 0; --i) kind[i] |= uint8_t((kind[i] & ~kind[i - 1] & 1) << 1);
    auto smaller = [&](int32_t i) { return kind[i] & 1; };
    auto lms = [&](int32_t i) { return (kind[i] & 2) != 0; };
    std::vector<int32_t> bucket(static_cast<size_t>(k));
    auto bucket_bounds = [&](bool ends) {
        std::fill(bucket.begin(), bucket.end(), 0);
        for (int32_t i = 0; i < n; ++i) ++bucket[s[i]];
        int32_t sum = 0;
        for (int32_t c = 0; c < k; ++c) {
            sum += bucket[c];
            bucket[c] = ends ? sum : sum - bucket[c];
        }
    };
    auto induce = [&] {
        bucket_bounds(false);
        for (int32_t i = 0; i < n; ++i)
            if (sa[i] > 0 && !smaller(sa[i] - 1)) sa[bucket[s[sa[i] - 1]]++] = sa[i] - 1;
        bucket_bounds(true);
        for (int32_t i = n - 1; i >= 0; --i)
            if (sa[i] > 0 && smaller(sa[i] - 1)) sa[--bucket[s[sa[i] - 1]]] = sa[i] - 1;
    };
    // The LMS substrings in order, each placed at the end of its bucket.
    bucket_bounds(true);
    std::fill(sa, sa + n, -1);
    for (int32_t i = 1; i < n; ++i)
        if (lms(i)) sa[--bucket[s[i]]] = i;
    induce();
    // Name them by rank (equal substrings share a name), in text order at the end of sa.
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i)
        if (lms(sa[i])) sa[m++] = sa[i];
    std::fill(sa + m, sa + n, -1);
    int32_t names = 0, previous = -1;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t at = sa[i];
        bool differ = previous < 0;
        // The sentinel is an LMS position of its own, so neither walk runs past it.
        for (int32_t d = 0; !differ; ++d) {
            if (s[at + d] != s[previous + d] || smaller(at + d) != smaller(previous + d)) differ = true;
            else if (d > 0 && (lms(at + d) || lms(previous + d))) break;
        }
        if (differ) ++names, previous = at;
        sa[m + at / 2] = names - 1;   // LMS positions are at least two apart
    }
    for (int32_t i = n - 1, j = n - 1; i >= m; --i)
        if (sa[i] >= 0) sa[j--] = sa[i];
    // Sort the LMS suffixes through the string of their names.
    int32_t* reduced = sa + n - m;
    if (names < m) {
        suffix_array(reduced, sa, m, names);
    } else {
        for (int32_t i = 0; i < m; ++i) sa[reduced[i]] = i;
    }
    // Back to positions, placed in their buckets in order, and the rest induced.
    bucket_bounds(true);
    for (int32_t i = 1, j = 0; i < n; ++i)
        if (lms(i)) reduced[j++] = i;
    for (int32_t i = 0; i < m; ++i) sa[i] = reduced[sa[i]];
    std::fill(sa + m, sa + n, -1);
    for (int32_t i = m - 1; i >= 0; --i) {
        const int32_t j = sa[i];
        sa[i] = -1;
        sa[--bucket[s[j]]] = j;
    }
    induce();
}

}  // namespace

// The rotations of s in order. Started at its least rotation, s is a power
// w^m of a word w smaller than each of its own other rotations, and the
// rotations of such a word are ordered as its suffixes: one suffix array of w
// sorts them, each standing for m equal rotations of s. Equal rotations leave
// the same last byte, so only the primary index depends on their order: the
// files place them by (start + c) mod n, for c one less than twice the largest
// power of two below n.
std::vector<uint8_t> block_sort(const std::vector<uint8_t>& s, uint32_t& primary) {
    const int32_t n = int32_t(s.size());
    primary = 0;
    if (n <= 1) return s;
    auto at = [&](int32_t i) { return s[size_t(i < n ? i : i - n)]; };
    // The least rotation: a start loses once its rotation is found larger than another's.
    int32_t a = 0, b = 1, k = 0;
    while (a < n && b < n && k < n) {
        const uint8_t x = at(a + k >= n ? a + k - n : a + k), y = at(b + k >= n ? b + k - n : b + k);
        if (x == y) {
            ++k;
            continue;
        }
        (x > y ? a : b) += k + 1;
        if (a == b) ++b;
        k = 0;
    }
    const int32_t shift = std::min(a, b);
    std::vector<uint8_t> w(s.size());
    for (int32_t i = 0; i < n; ++i) w[size_t(i)] = at(i + shift);
    // Its shortest period, when that divides n.
    std::vector<int32_t> border(static_cast<size_t>(n), 0);
    for (int32_t i = 1, d = 0; i < n; ++i) {
        while (d > 0 && w[size_t(i)] != w[size_t(d)]) d = border[size_t(d - 1)];
        if (w[size_t(i)] == w[size_t(d)]) ++d;
        border[size_t(i)] = d;
    }
    int32_t period = n - border[size_t(n - 1)];
    if (n % period) period = n;
    const int32_t copies = n / period;
    std::vector<int32_t> text(static_cast<size_t>(period) + 1), sa(static_cast<size_t>(period) + 1);
    for (int32_t i = 0; i < period; ++i) text[size_t(i)] = w[size_t(i)] + 1;
    text[size_t(period)] = 0;
    suffix_array(text.data(), sa.data(), period + 1, 257);
    // Rotation 0 of s is rotation `home` of w.
    const int32_t home = (n - shift) % period;
    std::vector<uint8_t> last(s.size());
    int32_t row = 0, first_equal = 0;
    for (int32_t i = 1; i <= period; ++i) {
        const int32_t start = sa[size_t(i)];
        if (start == home) first_equal = row;
        const uint8_t byte = w[size_t(start == 0 ? period - 1 : start - 1)];
        for (int32_t c = 0; c < copies; ++c) last[size_t(row++)] = byte;
    }
    int32_t power = 1;
    while (2 * power < n) power *= 2;
    const int32_t c = (2 * power - 1) % n;
    // The rotations j * period of s that come before rotation 0: those with j * period + c >= n.
    const int32_t ahead = c ? copies - (n - c + period - 1) / period : 0;
    primary = uint32_t(first_equal + ahead);
    return last;
}

namespace {

// The result opens with the number of distinct symbols and the symbols in order of first
// appearance, then codes each run as its list position followed by its repeat count: nnbaaa gives
// 3, n, b, a, then 0 253, 1, 2 254.
std::vector<uint8_t> move_to_front(const std::vector<uint8_t>& s) {
    std::vector<uint8_t> list;
    for (uint8_t c : s)
        if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
    std::vector<uint8_t> out{uint8_t(list.size())};
    out.insert(out.end(), list.begin(), list.end());
    for (size_t i = 0; i < s.size();) {
        size_t j = i;
        while (j < s.size() && s[j] == s[i]) ++j;
        const auto at = std::find(list.begin(), list.end(), s[i]);
        out.push_back(uint8_t(at - list.begin()));
        list.erase(at);
        list.insert(list.begin(), s[i]);
        bijective_digits(j - i - 1, 253, 254, out);
        i = j;
    }
    return out;
}

struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 0;   // bits used in the last byte
    void put(uint32_t value, int length) {
        for (int i = 0; i < length; ++i) {
            if (used == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << used);
            used = (used + 1) & 7;
        }
    }
    void align() { used = 0; }
};

// Huffman code lengths of the symbols' counts (a single symbol gets length 1).
std::vector<int> code_lengths(const std::vector<uint64_t>& counts) {
    std::vector<int> length(256, 0);
    using Node = std::pair<uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
    std::vector<int> parent;
    for (int s = 0; s < 256; ++s)
        if (counts[s]) {
            heap.push({counts[s], int(parent.size())});
            parent.push_back(-1);
        }
    std::vector<int> leaf_symbol;
    for (int s = 0; s < 256; ++s)
        if (counts[s]) leaf_symbol.push_back(s);
    const int leaves = int(leaf_symbol.size());
    if (leaves == 1) {
        length[leaf_symbol[0]] = 1;
        return length;
    }
    while (heap.size() > 1) {
        const Node a = heap.top();
        heap.pop();
        const Node b = heap.top();
        heap.pop();
        const int id = int(parent.size());
        parent.push_back(-1);
        parent[a.second] = parent[b.second] = id;
        heap.push({a.first + b.first, id});
    }
    // A leaf's code length is the number of steps up to the root, whose parent stays -1: counts 5,
    // 2, 1 give lengths 1, 2, 2.
    for (int i = 0; i < leaves; ++i) {
        int depth = 0;
        for (int p = i; parent[p] >= 0; p = parent[p]) ++depth;
        length[leaf_symbol[i]] = depth;
    }
    return length;
}


}  // namespace

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 24));
}

std::vector<uint8_t> compress_block(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> runs = run_length(data, size);
    uint32_t primary = 0;
    const std::vector<uint8_t> last = block_sort(runs, primary);
    return pack_symbols(primary, move_to_front(last));
}

std::vector<uint8_t> pack_symbols(uint32_t primary, const std::vector<uint8_t>& symbols) {
    std::vector<uint64_t> counts(256, 0);
    for (uint8_t s : symbols) ++counts[s];
    std::vector<int> length = code_lengths(counts);
    // The reader takes codes of at most 24 bits: flatten the counts until they fit.
    while (*std::max_element(length.begin(), length.end()) > 24) {
        // Rounding up keeps every used symbol's count at 1 or more, so none loses its code; at
        // worst all counts become 1 and lengths stay within 8 bits.
        for (auto& c : counts)
            if (c) c = (c + 1) / 2;
        length = code_lengths(counts);
    }
    // Canonical codes, then reversed: the stream is read bit 0 first.
    std::vector<uint32_t> code(256, 0);
    std::vector<int> order;
    for (int s = 0; s < 256; ++s)
        if (length[s]) order.push_back(s);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return std::make_pair(length[a], a) < std::make_pair(length[b], b); });
    uint32_t next = 0;
    int previous_length = 0;
    for (int s : order) {
        // Needs the ascending order of lengths: the counter gains a zero bit at each step up, so
        // lengths 1, 2, 2 give the codes 0, 10 and 11.
        next <<= (length[s] - previous_length);
        previous_length = length[s];
        uint32_t reversed = 0;
        for (int b = 0; b < length[s]; ++b) reversed |= ((next >> b) & 1) << (length[s] - 1 - b);
        code[s] = reversed;
        ++next;
    }

    std::vector<uint8_t> out;
    put_u32(out, primary);
    put_u32(out, uint32_t(symbols.size()));
    out.push_back(uint8_t(order.size()));
    out.push_back(0);
    out.push_back(0);
    for (int s : order) {
        out.push_back(uint8_t(s));
        out.push_back(uint8_t(length[s]));
    }
    BitWriter bits;
    // The stream opens with the codes themselves in table order; the symbols then start on a byte
    // boundary.
    for (int s : order) bits.put(code[s], length[s]);
    bits.align();
    for (uint8_t s : symbols) bits.put(code[s], length[s]);
    out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
    return out;
}


std::vector<uint8_t> triple_file(const uint8_t* wanted, uint64_t n, int block_size, int rotation, bool allow_constant) {
    // Positions whose symbol does not matter extend the run they fall in, and
    // so do those that may hold a worse result than their own.
    std::vector<uint8_t> symbol(n);
    uint8_t previous = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t w = wanted[i], own = w & 3;
        // A larger symbol is a worse result, so a flagged position keeps the running symbol when
        // that is at least its own: wanted 2, 0, 9, 1 becomes 2, 2, 2, 1, where 9 is a flagged
        // win.
        if (w && !(previous && (w & TRIPLE_OR_WORSE) && previous >= own)) previous = own;
        symbol[i] = previous;
    }
    // Free positions at the start take the first fixed symbol, or draw if there is none, so no 0
    // is left to map to a state.
    uint8_t first = 0;
    for (uint64_t i = 0; i < n && !first; ++i) first = symbol[i];
    if (!first) first = 2;
    for (uint64_t i = 0; i < n && symbol[i] == 0; ++i) symbol[i] = first;
    bool constant = true;
    for (uint64_t i = 0; i < n && constant; ++i) constant = symbol[i] == first;
    // The zero second byte sets this form apart from the full header, whose first three bytes are
    // each 1 to 3.
    if (constant && allow_constant) return {first, 0, 0, 0};

    // State k carries symbol state_symbol[k].
    uint8_t state_symbol[4] = {0, 1, 2, 3};
    for (int r = 0; r < rotation; ++r) {
        const uint8_t s1 = state_symbol[1];
        state_symbol[1] = state_symbol[2];
        state_symbol[2] = state_symbol[3];
        state_symbol[3] = s1;
    }
    int state_of[4] = {0, 0, 0, 0};
    for (int k = 1; k <= 3; ++k) state_of[state_symbol[k]] = k;

    // Runs, packed into blocks of block_size bytes.
    const size_t size = size_t(block_size);
    std::vector<uint32_t> index;
    std::vector<uint8_t> data;
    RunWriter block;
    int state = 0;
    auto start_block = [&](uint64_t start, int run_state) {
        if (!index.empty()) {
            block.bytes.resize(size, 0);
            data.insert(data.end(), block.bytes.begin(), block.bytes.end());
        }
        block.bytes.clear();
        // Begin in a state other than the first run's, so that the first byte switches to it.
        state = run_state == 1 ? 2 : 1;
        // The low two bits hold the symbol of the starting state, the rest the block's first
        // position: position 100 with symbol 2 gives 402.
        index.push_back(uint32_t(start * 4 + state_symbol[state]));
    };
    uint64_t i = 0;
    while (i < n) {
        uint64_t j = i;
        while (j < n && symbol[j] == symbol[i]) ++j;
        const int run_state = state_of[symbol[i]];
        const uint64_t length = j - i;
        // An isolated position between two runs of the current state becomes an exception byte.
        if (!index.empty() && length == 1 && run_state != state && j < n && state_of[symbol[j]] == state) {
            uint64_t k = j;
            while (k < n && symbol[k] == symbol[j]) ++k;
            // One entry covers the lone position and the run after it, but stores only that run's
            // length; the state stays as it was. If it does not fit, the position is written below
            // as an ordinary run.
            if (block.bytes.size() + run_byte_count(k - j) <= size) {
                block.put(true, choice_for(state, run_state), k - j);
                i = k;
                continue;
            }
        }
        // A run is never split across blocks, so block_size must be able to hold the bytes of the
        // longest run.
        if (index.empty() || block.bytes.size() + run_byte_count(length) > size) start_block(i, run_state);
        block.put(false, choice_for(state, run_state), length);
        state = run_state;
        i = j;
    }
    block.bytes.resize(size, 0);
    data.insert(data.end(), block.bytes.begin(), block.bytes.end());

    std::vector<uint8_t> file = {state_symbol[1], state_symbol[2], state_symbol[3], 0};
    put_u32(file, uint32_t(data.size()));
    put_u32(file, uint32_t(n));
    file.push_back(uint8_t(size));
    file.push_back(uint8_t(size >> 8));
    file.push_back(0);
    file.push_back(0);
    for (uint32_t e : index) put_u32(file, e);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TotalFiles total_files(const uint8_t* values, uint64_t n, int threads) {
    return total_files(n, threads, [values](uint64_t first, uint64_t count, uint8_t* out) {
        std::memcpy(out, values + first, count);
    });
}

TotalFiles total_files(uint64_t n, int threads, const std::function<void(uint64_t, uint64_t, uint8_t*)>& fill) {
    const uint64_t blocks = (n + 65535) / 65536;
    std::vector<std::vector<uint8_t>> packed(blocks);
    std::atomic<uint64_t> next{0};
    auto run = [&] {
        std::vector<uint8_t> values(65536);
        for (uint64_t b; (b = next.fetch_add(1)) < blocks;) {
            const uint64_t first = b * 65536, count = std::min<uint64_t>(65536, n - first);
            fill(first, count, values.data());
            packed[b] = compress_block(values.data(), count);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
    for (auto& t : pool) t.join();

    TotalFiles out;
    out.index = {0xCA, 0x7F, 0x0B, 0xAA};
    put_u32(out.index, 0x5000001u);
    put_u32(out.index, 0);
    put_u32(out.index, uint32_t(blocks + 1));
    for (uint64_t b = 0; b < blocks; ++b) {
        out.block_start.push_back(out.data.size());
        put_u32(out.index, uint32_t(out.data.size()));
        out.data.insert(out.data.end(), packed[b].begin(), packed[b].end());
        std::vector<uint8_t>().swap(packed[b]);
    }
    out.block_start.push_back(out.data.size());
    put_u32(out.index, uint32_t(out.data.size()));
    return out;
}

}  // namespace tbgen
