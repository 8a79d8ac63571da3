#include "IncomingUpload.h"

#include "platform/FileCopy.h"
#include "platform/StepTimes.h"
#include "sync/UploadTuning.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tavro {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The hash names the file: it must not be able to name anything else.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// On tmpfs the pages are the file: nothing to let go, and asking costs every
// core a round of the kernel's page lists.
bool pagesDroppable(int fd)
{
    struct statfs fs {};
    return fd >= 0 && ::fstatfs(fd, &fs) == 0 && fs.f_type != TMPFS_MAGIC && fs.f_type != RAMFS_MAGIC;
}

} // namespace

IncomingUpload::IncomingUpload(SupportFolders& folders, IncomingMeta meta, SteadyClock clock, Unopened)
    : disk_(folders.disk()), meta_(std::move(meta)), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return std::chrono::steady_clock::now(); };
    lastTick_ = clock_();
    if (!isPlainName(meta_.hash))
        throw std::invalid_argument("Upload hash is not a plain file name");
    url_ = folders.incomingDirectory() / (meta_.hash + ".part");
}

IncomingUpload::IncomingUpload(SupportFolders& folders, IncomingMeta meta, SteadyClock clock)
    : IncomingUpload(folders, std::move(meta), std::move(clock), Unopened{})
{
    struct stat found {};
    bool exists = ::stat(url_.c_str(), &found) == 0;
    std::int64_t size = exists ? static_cast<std::int64_t>(found.st_size) : 0;
    if (size > meta_.size) {
        std::error_code ec;
        fs::remove(url_, ec); // larger than announced: not this file's beginning
        exists = fs::exists(url_, ec);
        size = 0;
    }
    if (!exists) {
        const int fd = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }

    // Resume: hash what is already there, in bounded pieces.
    std::int64_t hashed = 0;
    if (size >= 1) {
        const int reader = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader >= 0) {
            hashed = hasher_.updateFromFile(reader, size, tuning::kRehashPieceSize);
            const int error = errno;
            ::close(reader);
            if (hashed < 0)
                throwErrno(error, "Could not read " + url_.string());
        }
    }
    received_ = written_ = behind_ = hashed;

    handle_ = ::open(url_.c_str(), O_WRONLY | O_CLOEXEC);
    if (handle_ < 0)
        throwErrno(errno, "Could not open " + url_.string());
    droppable_ = !gathered() && pagesDroppable(handle_);
    // Each change of a file waits its turn in the journal when the disk is
    // busy flushing: only what is needed. A partial from an older run may be
    // readable by all.
    struct stat st {};
    const bool known = ::fstat(handle_, &st) == 0;
    if (!known || (st.st_mode & 07777) != 0600)
        ::fchmod(handle_, 0600);
    // Cut only when needed: on ext4 a truncated file is flushed whole at its
    // close, which made every resumed or fresh upload wait for the disk.
    const bool sized = known && st.st_size == received_;
    if ((!sized && ::ftruncate(handle_, received_) != 0) || ::lseek(handle_, received_, SEEK_SET) != received_) {
        const int error = errno;
        ::close(handle_);
        handle_ = -1;
        throwErrno(error, "Could not prepare " + url_.string());
    }
}

IncomingUpload::IncomingUpload(SupportFolders& folders, IncomingMeta meta, Spare spare, SteadyClock clock)
    : IncomingUpload(folders, std::move(meta), std::move(clock), Unopened{})
{
    named_ = false;
    handle_ = spare.release();
    droppable_ = !gathered() && pagesDroppable(handle_);
}

IncomingUpload::~IncomingUpload()
{
    closeHandle();
    if (flushedHandle_ >= 0)
        ::close(flushedHandle_);
}

IncomingUpload::Spare IncomingUpload::takeSpare(SupportFolders& folders) { return folders.incomingSpares().take(); }

void IncomingUpload::prepareSpare(SupportFolders& folders)
{
    folders.incomingDirectory(); // where they are made
    folders.incomingSpares().ask();
}

int IncomingUpload::nameFile()
{
    if (named_)
        return 0;
    if (handle_ < 0)
        return EBADF;
    if (const int e = disk_.layer().linkUnnamed(handle_, url_))
        return e;
    named_ = true;
    return 0;
}

void IncomingUpload::gather(std::span<const std::uint8_t> chunk)
{
    gathered_.insert(gathered_.end(), chunk.begin(), chunk.end());
    count(chunk.size());
}

bool IncomingUpload::writeGathered()
{
    if (gathered_.empty())
        return true;
    hasher_.update(gathered_);
    bool ok = true;
    try {
        writeChunk(gathered_);
    } catch (const std::system_error&) {
        writeFailed_ = true;
        ok = false;
    }
    std::vector<std::uint8_t>().swap(gathered_);
    return ok;
}

std::optional<std::int64_t> IncomingUpload::partialSize(SupportFolders& folders, const IncomingMeta& meta)
{
    if (!isPlainName(meta.hash))
        return std::nullopt;
    struct stat st {};
    if (::stat((folders.incomingDirectory() / (meta.hash + ".part")).c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool IncomingUpload::writeOut(const std::uint8_t* data, std::size_t size)
{
    if (handle_ < 0 || !writeAll(handle_, data, size)) {
        writeFailed_ = true;
        return false;
    }
    written_ += static_cast<std::int64_t>(size);
    // Fine steps while a file is photo-sized, so that little is left for the
    // flush before "done"; coarse ones for a video, in fewer and larger writes.
    const std::int64_t step =
        written_ <= tuning::kWriteBehindCoarseFrom ? tuning::kWriteBehindStep : tuning::kWriteBehindCoarseStep;
    if (written_ - behind_ >= step) {
        disk_.layer().writeBehind(handle_, behind_, written_ - behind_);
        behind_ = written_;
        // A video's bytes sent on two steps ago are on the disk by now, as a
        // rule: their pages are let go for the next ones, as releasePages
        // does at the end (any still being written stay).
        const std::int64_t settled = behind_ - 2 * tuning::kWriteBehindCoarseStep;
        if (droppable_ && written_ > tuning::kWriteBehindCoarseFrom && settled > released_) {
            ::posix_fadvise(handle_, released_, settled - released_, POSIX_FADV_DONTNEED);
            released_ = settled;
        }
    }
    return true;
}

bool IncomingUpload::flushBuffer()
{
    if (writeBuffer_.empty())
        return true;
    const bool ok = writeOut(writeBuffer_.data(), writeBuffer_.size());
    writeBuffer_.clear();
    return ok;
}

void IncomingUpload::count(std::size_t size)
{
    received_ += static_cast<std::int64_t>(size);
    bytesSinceTick_ += static_cast<std::int64_t>(size);
}

void IncomingUpload::writeChunk(std::span<const std::uint8_t> chunk)
{
    if (handle_ < 0)
        throwErrno(EBADF, "Could not write " + url_.string());
    if (chunk.empty())
        return;
    // Named before its first byte, so a dropped connection resumes it.
    if (const int e = nameFile())
        throwErrno(e, "Could not create " + url_.string());
    // Small chunks are gathered into large writes; large ones go straight out.
    if (writeBuffer_.size() + chunk.size() > tuning::kUploadWriteBuffer && !flushBuffer())
        throwErrno(errno, "Could not write " + url_.string());
    if (chunk.size() >= tuning::kUploadWriteBuffer) {
        if (!writeOut(chunk.data(), chunk.size()))
            throwErrno(errno, "Could not write " + url_.string());
    } else {
        if (writeBuffer_.capacity() < tuning::kUploadWriteBuffer)
            writeBuffer_.reserve(tuning::kUploadWriteBuffer);
        writeBuffer_.insert(writeBuffer_.end(), chunk.begin(), chunk.end());
    }
    // The file's last bytes go out at once, and on to the disk, rather than
    // wait for finish(): "end" comes right behind them. (Gathered bytes are
    // written by finish() itself, which flushes them next.)
    if (written_ + static_cast<std::int64_t>(writeBuffer_.size()) == meta_.size) {
        if (!flushBuffer())
            throwErrno(errno, "Could not write " + url_.string());
        if (written_ > behind_ && gathered_.empty()) {
            disk_.layer().writeBehind(handle_, behind_, written_ - behind_);
            behind_ = written_;
        }
    }
}

void IncomingUpload::hashChunk(std::span<const std::uint8_t> chunk) { hasher_.update(chunk); }

std::optional<double> IncomingUpload::tick()
{
    const auto now = clock_();
    const double seconds = std::chrono::duration<double>(now - lastTick_).count();
    if (seconds < std::chrono::duration<double>(tuning::kTickInterval).count())
        return std::nullopt;
    const double rate = static_cast<double>(bytesSinceTick_) / seconds;
    lastTick_ = now;
    bytesSinceTick_ = 0;
    return rate;
}

IncomingUpload::Outcome IncomingUpload::finish()
{
    // Bytes that never reached the file (a full disk at the last write) are a
    // write error, not a short upload: the file is shorter than counted, and
    // a later resume re-hashes what is there.
    steps::Step whole("upload.finish");
    // A spare takes its name now at the latest: a short upload is kept for
    // a resume, and a verified one is filed from there. Named before the
    // flush: without a journal, that flush is also what puts the file's new
    // link on the disk.
    if (const int e = nameFile()) {
        closeHandle();
        throwErrno(e, "Could not create " + url_.string());
    }
    steps::Step writing("upload.write");
    const bool flushed = writeGathered() && flushBuffer();
    writing.end();
    int error = flushed ? 0 : errno;
    bool intact = flushed && !writeFailed_;
    if (intact && handle_ >= 0) {
        // The phone may delete its copy once told "ok": the bytes must be on
        // the disk first. Filing moves this very file where it can, so this
        // is the one flush of its data. A failed flush is a failed write.
        error = disk_.layer().flushData(handle_);
        intact = error == 0;
    }
    // A photo's or a video's pages are let go later (releasePages).
    if (intact && handle_ >= 0 && droppable_)
        flushedHandle_ = std::exchange(handle_, -1);
    closeHandle();
    if (!intact)
        throwErrno(error ? error : EIO, "Could not write " + url_.string());
    if (received_ != meta_.size)
        return {OutcomeKind::sizeMismatch, {}};
    steps::Step verifying("upload.verify");
    if (hexString(hasher_.finish()) != meta_.hash) {
        std::error_code ec;
        fs::remove(url_, ec);
        return {OutcomeKind::hashMismatch, {}};
    }
    return {OutcomeKind::verified, url_};
}

void IncomingUpload::releasePages()
{
    if (flushedHandle_ < 0)
        return;
    // Clean by now, and read by nobody soon: given back, they are the memory
    // the next file's bytes are written into (on some machines fresh memory
    // costs twice as much to write), and the desktop's own files keep their
    // place in the cache.
    ::posix_fadvise(flushedHandle_, 0, 0, POSIX_FADV_DONTNEED);
    ::close(std::exchange(flushedHandle_, -1));
}

void IncomingUpload::closeHandle()
{
    if (handle_ < 0)
        return;
    // Keep what was received for a resume; without a name it would be lost.
    if (nameFile() == 0) {
        writeGathered();
        flushBuffer();
    }
    ::close(handle_);
    handle_ = -1;
}

} // namespace tavro
