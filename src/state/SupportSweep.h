#pragma once
// What a process that ended without cleaning up leaves in the support
// folder, removed at start before any session can begin: temporary state
// files of an interrupted write, every staging folder, and in "Incoming"
// partial uploads that are empty or have not been written for 30 days. In
// the user's folders: exactly the hidden copies that the support folder's
// records name (CopyRecords.h).

#include "Records.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavro {

struct SupportSweep {
    std::int64_t stateFiles = 0;
    std::int64_t stagingFolders = 0;
    std::int64_t partials = 0;
    std::int64_t bytes = 0;                          // freed
    std::vector<std::filesystem::path> hiddenCopies; // and their placeholders

    static constexpr auto kStalePartial = std::chrono::hours(24 * 30);

    bool removedAnything() const { return stateFiles + stagingFolders + partials > 0 || !hiddenCopies.empty(); }
    // One log line: what was removed and how many bytes it freed, with the
    // path of each file removed from the user's folders.
    std::string summary() const;
};

// Sweeps the given support folder; the folders are not created when missing.
SupportSweep sweepSupportFolder(const std::filesystem::path& support, Date now);

} // namespace tavro
