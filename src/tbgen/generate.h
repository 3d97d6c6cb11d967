// The generator's run: the materials asked for and those their captures and
// promotions reach, solved in order and written in both formats with their
// checksum sidecars.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tbgen {

struct RunOptions {
    int threads = 1;
    std::string directory = ".";
    bool verify = false;      // check every finished table against its moves and files
    bool quiet = false;       // no progress lines
    bool wide = false;        // every material in 16-bit values, as the few whose distances outgrow a byte (tests)
    unsigned long long memory = 0;   // bytes a material may take (--memory); 0: what the machine has free
    // One of several runs on the same directory (cluster jobs): no scratch
    // file of DIR/.tbgen-work is removed, since the others may read it.
    bool shared_work = false;
    // Also leaves the values of the materials it writes in DIR/.tbgen-work
    // (implies shared_work), so that later runs that read them need not
    // solve them again.
    bool keep_values = false;
};

// Expands the requests ("KQvKR", "3", "5") into material names; false
// (with a message) for one that is neither.
bool expand_requests(const std::vector<std::string>& requests, std::vector<std::string>& names, std::string& error);

// Generates the materials and everything they need; returns 0 on success, 1 on any failure.
// The whole file at path; empty when it cannot be read.
std::vector<uint8_t> read_whole_file(const std::string& path);

int run_generator(const std::vector<std::string>& names, const RunOptions& options);

// Prints, without generating, one line per material the run would need
// (dependencies first): its name, men, positions, the memory the generator's
// check asks for (in bytes, and for its 16-bit solution), the estimated CPU
// seconds of solving it alone, "complete" or "missing" in the output
// directory, and the materials it reads (comma-separated, "-" for none).
// Lines starting with '#' are comments.
int print_plan(const std::vector<std::string>& names, const RunOptions& options);

// Positions of both tables of a material, and the estimated CPU seconds
// (one thread) of solving it with its dependencies already made.
uint64_t material_positions(const std::string& name);
double cpu_seconds_estimate(const std::string& name);

// Bytes of memory the solution of one material takes, the tables it reads
// and PROCESS_BYTES for the program around them included; `wide` for its
// 16-bit solution, which a material whose distances outgrow a byte is solved
// again in (and one whose captures reach such a table is solved in at once).
// A run also holds the smaller tables that later materials read: it adds them
// when it checks the budget.
constexpr unsigned long long PROCESS_BYTES = 48'000'000;
unsigned long long memory_needed(const std::string& name, bool wide = false);

}  // namespace tbgen
