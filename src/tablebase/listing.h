// Plain-file names of one directory, sorted so that tables are discovered in
// the same order on every file system.
#pragma once

#include <string>
#include <vector>

struct NameList {
    std::vector<std::string> names;
};

// False when the directory cannot be listed. Subdirectories are left out.
bool list_plain_files(const char* path, NameList& out);
