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

#include "platform/Sha256.h"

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

    enum class OutcomeKind { verified, sizeMismatch, hashMismatch };
    struct Outcome {
        OutcomeKind kind;
        std::filesystem::path file; // verified: the partial file to import
    };

    // Opens or resumes the partial file. Throws std::system_error when the
    // existing bytes cannot be read or the file cannot be opened for writing,
    // cut or positioned; std::invalid_argument for a hash that is no plain name.
    explicit IncomingUpload(IncomingMeta meta, SteadyClock clock = {});
    ~IncomingUpload(); // closes the handle
    // The count a new upload for meta resumes from, as far as the partial
    // file's size tells; creates nothing. Blocking (a stat).
    static std::int64_t expectedResume(const IncomingMeta& meta);
    IncomingUpload(const IncomingUpload&) = delete;
    IncomingUpload& operator=(const IncomingUpload&) = delete;

    const IncomingMeta& meta() const { return meta_; }
    const std::filesystem::path& url() const { return url_; }
    std::int64_t received() const { return received_; }

    // Writes and hashes one chunk; throws std::system_error on a write error.
    // The caller checks received() + size against meta().size first.
    void append(std::span<const std::uint8_t> chunk);
    // append() in three steps for a pipeline: count() when the chunk is
    // taken, then writeChunk() and hashChunk(), each in the order of the
    // chunks. writeChunk throws std::system_error on a write error.
    void count(std::size_t size);
    void writeChunk(std::span<const std::uint8_t> chunk);
    void hashChunk(std::span<const std::uint8_t> chunk);
    // Bytes per second since the last measurement, at most every 0.25 s.
    std::optional<double> tick();
    // Flushes to the disk, closes, then checks size and digest. A size
    // mismatch keeps the file; a hash mismatch deletes it. Throws
    // std::system_error when counted bytes could not be written or flushed;
    // the file is kept for a resume.
    Outcome finish();
    void closeHandle();

private:
    bool flushBuffer();
    bool writeOut(const std::uint8_t* data, std::size_t size);

    IncomingMeta meta_;
    std::filesystem::path url_;
    std::int64_t received_ = 0;
    std::int64_t written_ = 0; // bytes of received_ already handed to the file
    std::int64_t behind_ = 0;  // bytes of the file whose writing out has been started
    bool writeFailed_ = false;  // some counted bytes never reached the file
    int handle_ = -1;
    Sha256 hasher_;
    SteadyClock clock_;
    std::chrono::steady_clock::time_point lastTick_;
    std::int64_t bytesSinceTick_ = 0;
    std::vector<std::uint8_t> writeBuffer_;
};

// One two-character lower-case hex string per byte ("%02x"); join without separator.
std::vector<std::string> hexStrings(std::span<const std::uint8_t> bytes);
// The same joined: 64 characters for a SHA-256 digest.
std::string hexString(std::span<const std::uint8_t> bytes);

} // namespace tavro
