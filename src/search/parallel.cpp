#include "search/parallel.h"

ParallelSearch parallel_search = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
std::atomic<int> idle_threads{0};
std::atomic<int> idle_helpers{0};
