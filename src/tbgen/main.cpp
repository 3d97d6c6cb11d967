// moldrak-tbgen [-j THREADS] [-o DIR] [--memory GB] [--verify] MATERIAL...: writes the endgame
// tables of the materials named (KQvKR) or of every material of up to N men;
// with --plan it lists what such a run needs instead.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "board/tables.h"
#include "tablebase/symmetry.h"
#include "tbgen/generate.h"
#include "tbgen/material.h"

namespace {

void print_usage(FILE* out) {
    std::fprintf(out,
                 "usage: moldrak-tbgen [-j THREADS] [-o DIR] [--memory GB] [--verify] [-q] [--shared-work] [--keep-values] MATERIAL...\n"
                 "       moldrak-tbgen --plan [-o DIR] MATERIAL...\n"
                 "  MATERIAL: a material such as KQvKR or KRPvKR, or a number of men (3, 4, 5; 6 where it fits in memory)\n"
                 "  -j THREADS: 1 to 1024 (default: every core)\n"
                 "  -o DIR: where the tables go (default: the current directory)\n"
                 "  --memory GB: the memory a material may take (default: what the machine has free)\n"
                 "  --verify: check every table against its moves and its files\n"
                 "  -q: no progress lines\n"
                 "  --plan: print the materials the run needs, with their dependencies, memory and CPU time\n"
                 "  --shared-work: one of several runs on DIR; remove nothing from DIR/.tbgen-work\n"
                 "  --keep-values: also leave the values of the materials written in DIR/.tbgen-work for later runs\n");
}

// Every refusal names what it refused and shows the same usage.
int refuse(const std::string& why) {
    std::fprintf(stderr, "moldrak-tbgen: %s\n", why.c_str());
    print_usage(stderr);
    return 1;
}

// A thread count: digits only, 1 to 1024.
bool parse_threads(const char* text, int& threads) {
    if (!*text || std::strlen(text) > 4) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    threads = std::atoi(text);
    return threads >= 1 && threads <= 1024;
}

}  // namespace

int main(int argc, char** argv) {
    tbgen::RunOptions options;
    options.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::string> requests;
    bool plan = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            print_usage(stdout);
            return 0;
        }
        if ((a == "-j" || a == "-o" || a == "--memory") && i + 1 >= argc) return refuse(a + " needs a value");
        if (a == "-j") {
            if (!parse_threads(argv[++i], options.threads))
                return refuse("-j takes a whole number of threads from 1 to 1024, not \"" + std::string(argv[i]) + "\"");
        } else if (a == "-o") {
            options.directory = argv[++i];
            if (options.directory.empty()) return refuse("-o takes a directory, not an empty name");
        } else if (a == "--memory") {
            // Gigabytes of 10^9 bytes, as the generator's figures are.
            const char* text = argv[++i];
            char* end = nullptr;
            const double gb = std::strtod(text, &end);
            if (end == text || *end || !(gb > 0 && gb <= 1e6))
                return refuse("--memory takes a number of gigabytes, not \"" + std::string(text) + "\"");
            options.memory = (unsigned long long)(gb * 1e9);
        } else if (a == "--plan") {
            plan = true;
        } else if (a == "--shared-work") {
            options.shared_work = true;
        } else if (a == "--keep-values") {
            options.keep_values = true;
        } else if (a == "--verify") {
            options.verify = true;
        } else if (a == "-q") {
            options.quiet = true;
        } else if (!a.empty() && a[0] == '-') {
            return refuse("unknown option \"" + a + "\"");
        } else {
            requests.push_back(a);
        }
    }
    if (requests.empty()) return refuse("no MATERIAL given");
    std::vector<std::string> names;
    std::string error;
    if (!tbgen::expand_requests(requests, names, error)) return refuse(error);
    init_tables();
    tb_symmetry_init();
    tbgen::index_init();
    if (plan) return tbgen::print_plan(names, options);
    // A file-size limit then fails the write that meets it (which says so)
    // instead of killing the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return tbgen::run_generator(names, options);
}
