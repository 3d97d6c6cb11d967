#include "tablebase/listing.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

void collect(const DirEntry& entry, void* context) {
    if (!entry.is_directory) static_cast<NameList*>(context)->names.emplace_back(entry.name);
}

}  // namespace

bool list_plain_files(const char* path, NameList& out) {
    out.names.clear();
    if (!list_directory(path, collect, &out)) return false;
    std::sort(out.names.begin(), out.names.end());
    return true;
}
