#pragma once
// Folder flushes shared between filings (group commit). A filing that made a
// name in a folder needs a flush of that folder that began after the name was
// made; callers arriving while one runs wait for it and share the next, so a
// batch of files into one folder costs two fsyncs, not one per file. One
// flush per folder runs at a time; different folders flush independently.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace tavro {

class FileLayer;

class FolderFlusher {
public:
    // Flushes through layer, which must outlive this. One for every filing
    // (Disk holds it), so that the folder writers and the photo library
    // share their flushes.
    explicit FolderFlusher(FileLayer& layer) : layer_(layer) {}
    FolderFlusher(const FolderFlusher&) = delete;
    FolderFlusher& operator=(const FolderFlusher&) = delete;

    // Returns once a flush of dir (FileLayer::flushFolder) that began after
    // this call has ended: 0 or its errno. Blocking; any thread.
    int flush(const std::filesystem::path& dir);

    // After a filing into dir that made the folders created (outermost
    // first, as createFolders returns them): flushes dir and the parent of
    // each of created, each folder once, so that the new names survive.
    // 0 or the first errno.
    int flushFiled(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& created);

    // Callers waiting for a flush of dir that someone else runs (tests).
    std::size_t waiting(const std::filesystem::path& dir) const;

    // Folders just made (createFolders), whose names are on the disk only
    // once a flush of their parent begins after this call.
    void noteMade(const std::vector<std::filesystem::path>& made);
    // Of dir and the folders above it, those noted and not flushed into
    // their parents yet, outermost first: a filing into dir must flush their
    // parents too, also where another filing made them.
    std::vector<std::filesystem::path> unflushedAbove(const std::filesystem::path& dir) const;

private:
    struct Folder {
        std::uint64_t started = 0; // flushes begun
        std::uint64_t ended = 0;   // the latest that ended
        int result = 0;            // of that one
        bool running = false;
        std::size_t users = 0; // callers inside flush(); the entry goes with the last
        std::size_t waiting = 0;
    };

    FileLayer& layer_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::filesystem::path, Folder> folders_;
    std::set<std::filesystem::path> unflushed_; // noted, their parents' flush to come
};

} // namespace tavro
