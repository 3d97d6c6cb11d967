// Plain-file names of one directory, sorted so that tables are discovered in
// the same order on every file system.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// Room for a tablebase directory text; longer ones are cut at its end.
constexpr int DIRECTORY_TEXT_SIZE = 1024;

struct NameList {
    std::vector<std::string> names;
};

// False when the directory cannot be listed (why says how, when given).
// Subdirectories are left out.
bool list_plain_files(const char* path, NameList& out, OpenFailure* why = nullptr);

// Reports the directory read (or that it is missing, no directory or
// unreadable) and hands every plain file
// whose name starts with prefix, or with its lower-case spelling, to take with
// the rest of its name. Both spellings have the same length.
void scan_table_directory(const char* path, const char* prefix, const char* lower_prefix,
                          void (*take)(const char* rest));
