#include "search/parallel.h"

IdleCounts idle_counts;
ParallelSearch parallel_search = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
