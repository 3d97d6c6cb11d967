// moldrak-tbgen [-j THREADS] [-o DIR] [--memory GB] [--verify] MATERIAL...: writes the endgame
// tables of the materials named (KQvKR) or of every material of up to N men.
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

int usage() {
    std::fprintf(stderr,
                 "usage: moldrak-tbgen [-j THREADS] [-o DIR] [--memory GB] [--verify] MATERIAL...\n"
                 "  MATERIAL: a material such as KQvKR or KRPvKR, or a number of men (3, 4, 5; 6 where it fits in memory)\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    tbgen::RunOptions options;
    options.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::string> requests;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-j" || a == "-o" || a == "--memory") && i + 1 >= argc) return usage();
        if (a == "-j") {
            options.threads = std::atoi(argv[++i]);
            if (options.threads < 1 || options.threads > 1024) return usage();
        } else if (a == "-o") {
            options.directory = argv[++i];
        } else if (a == "--memory") {
            // Gigabytes of 10^9 bytes, as the generator's figures are.
            const char* text = argv[++i];
            char* end = nullptr;
            const double gb = std::strtod(text, &end);
            if (end == text || *end || !(gb > 0 && gb <= 1e6)) return usage();
            options.memory = (unsigned long long)(gb * 1e9);
        } else if (a == "--verify") {
            options.verify = true;
        } else if (a == "-q") {
            options.quiet = true;
        } else if (a == "-h" || a == "--help" || a[0] == '-') {
            return usage();
        } else {
            requests.push_back(a);
        }
    }
    if (requests.empty()) return usage();
    std::vector<std::string> names;
    std::string error;
    if (!tbgen::expand_requests(requests, names, error)) {
        std::fprintf(stderr, "moldrak-tbgen: %s\n", error.c_str());
        return 1;
    }
    init_tables();
    tb_symmetry_init();
    tbgen::index_init();
    return tbgen::run_generator(names, options);
}
