#pragma once
// One file being received: "Incoming/<hash>.part" in the support folder, a
// write handle on it and a running SHA-256 of every byte it holds. An earlier
// partial file of the same hash is re-hashed and resumed.
//
// Plain blocking file I/O: call it from the blocking worker pool, never from
// the network threads. One owner at a time; no locking, except that a
// pipeline may run writeChunk and hashChunk side by side (each in order):
// one touches only the file, the other only the digest.

#include "import/IncomingMeta.h"

#include "platform/Disk.h"
#include "platform/Sha256.h"
#include "state/SupportFolder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavro {

class IncomingUpload {
public:
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    // Uploads announced with at most this many bytes are gathered in memory
    // (gather()) and written and hashed by finish() in one go: for a small
    // file two trips to the workers per frame cost more than the work.
    static constexpr std::int64_t kGatheredAtMost = 128 * 1024;

    // An unnamed empty file in "Incoming" made ahead of need, for a new
    // upload (SpareFiles.h).
    using Spare = SpareFiles::Spare;
    // One made earlier by folders' spares, or an empty Spare when none is
    // ready. Any thread.
    static Spare takeSpare(SupportFolders& folders);

    enum class OutcomeKind { verified, sizeMismatch, hashMismatch };
    struct Outcome {
        OutcomeKind kind;
        std::filesystem::path file; // verified: the partial file to import
    };

    // Opens or resumes the partial file. Throws std::system_error when the
    // existing bytes cannot be read or the file cannot be opened for writing,
    // cut or positioned; std::invalid_argument for a hash that is no plain name.
    // In folders' "Incoming", written and flushed through their disk; they
    // must outlive it.
    IncomingUpload(SupportFolders& folders, IncomingMeta meta, SteadyClock clock = {});
    // A new upload, for which no partial file exists, on a spare: no file
    // work, any thread. The partial file takes its name at the first write,
    // at finish() or at closeHandle(). Throws std::invalid_argument as above.
    IncomingUpload(SupportFolders& folders, IncomingMeta meta, Spare spare, SteadyClock clock = {});
    ~IncomingUpload(); // closes the handle
    // The size of meta's partial file, or none when there is none; creates
    // nothing. Blocking (a stat). A new upload resumes from it unless it is
    // larger than announced.
    static std::optional<std::int64_t> partialSize(SupportFolders& folders, const IncomingMeta& meta);
    // Asks for one more spare, made in the background, unless enough are
    // ready: as a phone connects, and as each upload ends. Any thread.
    static void prepareSpare(SupportFolders& folders);
    IncomingUpload(const IncomingUpload&) = delete;
    IncomingUpload& operator=(const IncomingUpload&) = delete;

    const IncomingMeta& meta() const { return meta_; }
    // Small enough to be gathered (kGatheredAtMost).
    bool gathered() const { return meta_.size <= kGatheredAtMost; }
    const std::filesystem::path& url() const { return url_; }
    std::int64_t received() const { return received_; }

    // Counts one chunk and keeps a copy for finish() or closeHandle() to
    // hash and write. No file work: any thread, while no worker uses this
    // upload. For uploads of at most kGatheredAtMost bytes.
    void gather(std::span<const std::uint8_t> chunk);
    // One chunk in three steps for a pipeline: count() when the chunk is
    // taken, then writeChunk() and hashChunk(), each in the order of the
    // chunks. The caller checks received() + size against meta().size
    // first. writeChunk throws std::system_error on a write error.
    void count(std::size_t size);
    void writeChunk(std::span<const std::uint8_t> chunk);
    void hashChunk(std::span<const std::uint8_t> chunk);
    // Bytes per second since the last measurement, at most every 0.25 s.
    std::optional<double> tick();
    // Flushes to the disk, closes (a flushed photo or video keeps its
    // descriptor for releasePages), then checks size and digest. A size
    // mismatch keeps the file; a hash mismatch deletes it. Throws
    // std::system_error when counted bytes could not be written or flushed;
    // the file is kept for a resume.
    Outcome finish();
    // Lets the kernel drop the flushed file's pages from memory, once it is
    // filed and answered. Nothing unless finish() flushed a file too large to
    // be gathered.
    void releasePages();
    // Something for releasePages() to let go.
    bool holdsPages() const { return flushedHandle_ >= 0; }
    void closeHandle();

private:
    // What both ways of making one share: meta, clock and the partial's name.
    struct Unopened {};
    IncomingUpload(SupportFolders& folders, IncomingMeta meta, SteadyClock clock, Unopened);

    bool flushBuffer();
    bool writeOut(const std::uint8_t* data, std::size_t size);
    // Gives a spare its name; 0 or an errno.
    int nameFile();
    // What gather() kept, hashed and handed to the file.
    bool writeGathered();

    Disk& disk_;
    IncomingMeta meta_;
    std::filesystem::path url_;
    std::int64_t received_ = 0;
    std::int64_t written_ = 0;  // bytes of received_ already handed to the file
    std::int64_t behind_ = 0;   // bytes of the file whose writing out has been started
    std::int64_t released_ = 0; // bytes of the file whose pages were let go
    // Its pages are let go: not a gathered small file (too few pages to be
    // worth the call), not on tmpfs.
    bool droppable_ = false;
    bool writeFailed_ = false; // some counted bytes never reached the file
    int handle_ = -1;
    int flushedHandle_ = -1; // after a flushed finish(), until releasePages()
    bool named_ = true;      // false for a spare until it takes url_
    std::vector<std::uint8_t> gathered_;
    Sha256 hasher_;
    SteadyClock clock_;
    std::chrono::steady_clock::time_point lastTick_;
    std::int64_t bytesSinceTick_ = 0;
    std::vector<std::uint8_t> writeBuffer_;
};

} // namespace tavro
