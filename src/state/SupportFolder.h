#pragma once
// The support folder "Tavro" in the application-support folder, with
// "Incoming" (partial uploads) and "Staging" (files being imported).
// Each is created, with missing parents, on first use (each folder made
// flushed into its parent), and is made readable by its owner only (0700);
// every file in them is written 0600. The support folder also keeps the
// records of hidden copies in progress (CopyRecords.h).

#include <filesystem>

namespace tavro {

const std::filesystem::path& supportDirectory();
const std::filesystem::path& incomingDirectory();
const std::filesystem::path& stagingDirectory();

// Forgets the folders so the next use recomputes them (tests change HOME).
void resetSupportDirectoriesForTesting();

} // namespace tavro
