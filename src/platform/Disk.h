#pragma once
// What every piece of work that must survive a power cut goes through: the
// disk calls (FileLayer), the folder flushes that filings share
// (FolderFlusher) and the folder where hidden copies are recorded
// (CopyRecords.h). The wiring makes one at start and hands it to the photo
// library, the importers, the sync server and the support folders, so that
// they all share one set of folder flushes; a test makes its own, over a
// layer that records or refuses calls.

#include "FileLayer.h"
#include "FolderFlusher.h"

#include <filesystem>
#include <mutex>

namespace tavro {

class Disk {
public:
    // The real system calls.
    Disk();
    // layer's calls instead; layer must outlive this.
    explicit Disk(FileLayer& layer);
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    FileLayer& layer() const { return layer_; }
    FolderFlusher& flusher() { return flusher_; }

    // Where records of hidden copies are kept from now on; empty keeps
    // none. Any thread.
    void keepCopyRecordsIn(const std::filesystem::path& folder);
    std::filesystem::path copyRecordsFolder() const;

private:
    FileLayer real_;
    FileLayer& layer_;
    FolderFlusher flusher_;
    mutable std::mutex mutex_;
    std::filesystem::path records_;
};

} // namespace tavro
