#pragma once
// Writes "index.json" on a thread of its own: at a million entries encoding,
// writing and flushing take about a second, which the main thread must not
// wait for. One save runs at a time; a snapshot handed in while one runs
// waits, and a newer one replaces it (only the latest state matters), so
// any number of saves asked for during one make one more, after it.
//
// The device list saved with the index goes the same way, after it. It is
// also written directly by the main thread (pairing, renaming); a list
// queued before such a write is then skipped, never written over it.

#include "SyncIndex.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavro {

class IndexSaver {
public:
    // Writes a snapshot to "index.json"; writeIndexFile unless a test holds it.
    using WriteIndex = std::function<bool(const std::filesystem::path&, const SyncIndex&)>;

    IndexSaver(std::filesystem::path indexPath, std::filesystem::path devicesPath, WriteIndex write = {});
    // Finishes the save that runs and the one that waits.
    ~IndexSaver();
    IndexSaver(const IndexSaver&) = delete;
    IndexSaver& operator=(const IndexSaver&) = delete;

    // Takes a snapshot of the index (a cheap copy) and returns at once;
    // devices, when given, are the device list's bytes to write after it.
    void save(const SyncIndex& index, std::optional<std::string> devices = std::nullopt);
    // Writes the device list now, on the calling thread.
    void writeDevices(const std::string& bytes);
    // Blocks until everything handed in is on disk (quit, tests).
    void wait();

private:
    struct Job {
        SyncIndex index;
        std::optional<std::string> devices;
        std::uint64_t devicesVersion = 0;
    };
    void run();

    std::filesystem::path indexPath_, devicesPath_;
    WriteIndex write_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::optional<Job> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    // Held while "devices.json" is written; the version names the newest list.
    std::mutex devicesMutex_;
    std::atomic<std::uint64_t> devicesVersion_ = 0;
    std::thread thread_;
};

} // namespace tavro
