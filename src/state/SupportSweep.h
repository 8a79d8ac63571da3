#pragma once
// What a process that ended without cleaning up leaves in the support
// folder, removed at start before any session can begin: temporary state
// files of an interrupted write, every staging folder, and in "Incoming"
// partial uploads that are empty or have not been written for 30 days.

#include "Records.h"

#include <cstdint>
#include <filesystem>

namespace tavro {

struct SupportSweep {
    std::int64_t stateFiles = 0;
    std::int64_t stagingFolders = 0;
    std::int64_t partials = 0;
    std::int64_t bytes = 0; // freed

    static constexpr auto kStalePartial = std::chrono::hours(24 * 30);

    bool removedAnything() const { return stateFiles + stagingFolders + partials > 0; }
    // One log line: what was removed and how many bytes it freed.
    std::string summary() const;
};

// Sweeps the given support folder; the folders are not created when missing.
SupportSweep sweepSupportFolder(const std::filesystem::path& support, Date now);

} // namespace tavro
