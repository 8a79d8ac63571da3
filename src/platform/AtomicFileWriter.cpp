/*
 * Gathers new content in a hidden temporary file, then swaps it in for the target with a rename.
 * The constructor creates it, write appends pieces, and commit flushes, closes and renames. The
 * first failure stays in error_, and later calls return it without touching the disk. While fd_ is
 * not -1, the destructor still has a file to close and remove.
 */
#include "AtomicFileWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro {

AtomicFileWriter::AtomicFileWriter(std::filesystem::path path, mode_t mode)
    : path_(std::move(path)), temporary_((path_.parent_path() / ("." + path_.filename().string() + ".XXXXXX")).string())
{
    // mkostemp replaces the X's in place, so temporary_ then holds the real name: /a/state may
    // become /a/.state.k3Qz9B. Staying in the target's folder keeps the rename within one file
    // system.
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("Cannot create a temporary file in ") + path_.parent_path().string() + ": "
            + std::strerror(errno);
        return;
    }
    // mkstemp makes the file 0600; widen it only when asked.
    if (::fchmod(fd_, mode) != 0)
        failWith("Cannot set permissions of");
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

void AtomicFileWriter::failWith(const char* what)
{
    // The text is built first because close and unlink may change errno.
    error_ = std::string(what) + " " + path_.string() + ": " + std::strerror(errno);
    ::close(fd_);
    ::unlink(temporary_.c_str());
    fd_ = -1;
}

const std::optional<std::string>& AtomicFileWriter::write(std::string_view bytes)
{
    if (error_)
        return error_;
    const off_t start = written_;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failWith("Cannot write");
            return error_;
        }
        // One call may take only part: if 6 of 10 bytes are written, the last 4 go round again.
        bytes.remove_prefix(static_cast<std::size_t>(n));
        written_ += n;
    }
    // The disk starts on this piece now, not all of them at the flush.
    ::sync_file_range(fd_, start, written_ - start, SYNC_FILE_RANGE_WRITE);
    return error_;
}

std::optional<std::string> AtomicFileWriter::commit()
{
    if (error_)
        return error_;
    int flushed;
    // Content is flushed before the rename, or a power cut could leave the target's name on
    // incomplete data.
    while ((flushed = ::fdatasync(fd_)) != 0 && errno == EINTR) {}
    if (flushed != 0) {
        failWith("Cannot flush");
        return error_;
    }
    // fd_ is given up before the close, so the destructor can't close the same number twice.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        error_ = std::string("Cannot close ") + path_.string() + ": " + std::strerror(errno);
        ::unlink(temporary_.c_str());
        return error_;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error_ = std::string("Cannot replace ") + path_.string() + ": " + std::strerror(errno);
        ::unlink(temporary_.c_str());
        return error_;
    }
    // The new name must survive a power cut too, not only the bytes.
    const int dir = ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace tavro
