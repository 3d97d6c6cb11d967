/*
 * Lists a directory's plain files in sorted order and hands the names with a wanted prefix to a
 * callback. The directory walk calls collect for its entries, and collect appends to the NameList
 * that travels through the context pointer.
 */
#include "tablebase/listing.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "platform/platform.h"

namespace {

void collect(const DirEntry& entry, void* context) {
    if (!entry.is_directory) static_cast<NameList*>(context)->names.emplace_back(entry.name);
}

}  // namespace

bool list_plain_files(const char* path, NameList& out, OpenFailure* why) {
    out.names.clear();
    if (!list_directory(path, collect, &out, why)) return false;
    std::sort(out.names.begin(), out.names.end());
    return true;
}

void scan_table_directory(const char* path, const char* prefix, const char* lower_prefix,
                          void (*take)(const char* rest)) {
    console_print("Reading directory %s\n", path);
    NameList names;
    OpenFailure why = OpenFailure::Missing;
    if (!list_plain_files(path, names, &why)) {
        if (why == OpenFailure::Missing) console_print("Directory %s not found\n", path);
        else if (why == OpenFailure::NotRegular) console_print("Directory %s is not a directory\n", path);
        else console_print("Directory %s unreadable\n", path);
        return;
    }
    // One length serves both spellings, so iCOMP.KQKR is passed on as KQKR. take must copy what it
    // keeps, because the names die when this function returns.
    const size_t length = std::strlen(prefix);
    for (const auto& name : names.names)
        if (!std::strncmp(name.c_str(), prefix, length) || !std::strncmp(name.c_str(), lower_prefix, length))
            take(name.c_str() + length);
}
