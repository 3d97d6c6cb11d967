#include "search/parallel.h"

ParallelSearch parallel_search = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
std::atomic<int> idle_threads{0};
