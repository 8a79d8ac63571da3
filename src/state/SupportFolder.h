#pragma once
// The support folder "Tavro" in the application-support folder, with
// "Incoming" (partial uploads) and "Staging" (files being imported).
// Each is created, with missing parents, on first use (each folder made
// flushed into its parent), and is made readable by its owner only (0700);
// every file in them is written 0600. The support folder also keeps the
// records of hidden copies in progress (CopyRecords.h).

#include "platform/Disk.h"
#include "platform/SpareFiles.h"

#include <filesystem>
#include <mutex>

namespace tavro {

// Where the support folder is, made or not.
std::filesystem::path supportFolderPath();

// The folders of one support folder. The wiring makes one for the app and
// hands it to all that keep files there; a test makes its own in its home.
class SupportFolders {
public:
    // Under root, made through disk, which must outlive this.
    explicit SupportFolders(Disk& disk, std::filesystem::path root = supportFolderPath());
    SupportFolders(const SupportFolders&) = delete;
    SupportFolders& operator=(const SupportFolders&) = delete;

    // Each made on first use; the support folder is where the disk keeps its
    // copy records from then on. Any thread.
    const std::filesystem::path& supportDirectory();
    const std::filesystem::path& incomingDirectory();
    const std::filesystem::path& stagingDirectory();

    // What the folders are made through, and what is written in them goes through.
    Disk& disk() const { return disk_; }
    // Unnamed files in "Incoming" for new uploads, made through the disk;
    // incomingDirectory() makes the folder they need. Stopped at quit.
    SpareFiles& incomingSpares() { return spares_; }

private:
    Disk& disk_;
    std::filesystem::path support_, incoming_, staging_;
    std::once_flag supportMade_, incomingMade_, stagingMade_;
    SpareFiles spares_;
};

// Makes folder, with missing parents, each flushed into its parent, and
// readable by its owner only, also when it existed.
void makeOwnerOnlyFolder(Disk& disk, const std::filesystem::path& folder);

} // namespace tavro
