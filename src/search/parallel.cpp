/*
 * Defines the one shared parallel-search record; static storage starts its function pointers null.
 */
#include "search/parallel.h"

ParallelSearch parallel_search;
