#pragma once
// How every state file is read: missing or unreadable counts as empty,
// silently; one that does not decode is logged, moved aside, and counts as
// empty.

#include "Log.h"
#include "StateFiles.h"

#include <exception>
#include <filesystem>
#include <string>

namespace tavro {

// read() gives the bytes, or nullopt when there are none to read; decode()
// turns them into the value or throws.
template <class T, class Read, class Decode>
T readStateFile(const std::filesystem::path& path, Read read, Decode decode)
{
    auto bytes = read();
    if (!bytes)
        return T{};
    try {
        return decode(*bytes);
    } catch (const std::exception& e) {
        const std::string name = path.filename().string();
        logError("Could not read " + name + ": " + e.what());
        auto aside = moveAsideCorrupt(path);
        if (!aside.empty())
            logError("Moved the unreadable " + name + " to " + aside.string());
        return T{};
    }
}

} // namespace tavro
