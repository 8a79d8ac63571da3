#pragma once
// The support folder "Tavro" in the application-support folder, with
// "Incoming" (partial uploads) and "Staging" (files being imported).
// Each is created, with missing parents, on first use (each folder made
// flushed into its parent), and is made readable by its owner only (0700);
// every file in them is written 0600. The support folder also keeps the
// records of hidden copies in progress (CopyRecords.h).

#include "platform/Disk.h"

#include <filesystem>

namespace tavro {

// The folders, made through disk on first use; the support folder is where
// disk keeps its copy records from then on.
const std::filesystem::path& supportDirectory(Disk& disk);
const std::filesystem::path& incomingDirectory(Disk& disk);
const std::filesystem::path& stagingDirectory(Disk& disk);
// Where the support folder is, made or not.
std::filesystem::path supportFolderPath();

// Forgets the folders so the next use recomputes them (tests change HOME).
void resetSupportDirectoriesForTesting();

} // namespace tavro
