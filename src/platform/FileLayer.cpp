/*
 * Wraps the Linux calls that flush, rename and link files, turning a failure into a returned
 * errno. Nothing is kept between calls, and a refused call is reported to the caller rather than
 * worked around, except in linkUnnamed, which has a second way to try.
 */
#include "FileLayer.h"

#include <cerrno>

#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace tavro {
int FileLayer::flushData(int fd)
{
    // A signal may interrupt the flush before it is done, so EINTR means try again and other
    // errors are final.
    while (::fdatasync(fd) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

void FileLayer::writeBehind(int fd, std::int64_t offset, std::int64_t length)
{
    ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

int FileLayer::flushFolder(const std::filesystem::path& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    while (::fsync(fd) != 0)
        if (errno != EINTR) {
            // Saved before close(), which may overwrite errno.
            error = errno;
            break;
        }
    ::close(fd);
    return error;
}

int FileLayer::renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int FileLayer::link(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileLayer::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileLayer::openUnnamed(const std::filesystem::path& dir, mode_t mode)
{
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // One int carries both outcomes: 0 and up is a descriptor, below 0 an error, so EOPNOTSUPP
    // comes back as -EOPNOTSUPP.
    return fd >= 0 ? fd : -errno;
}

int FileLayer::linkUnnamed(int fd, const std::filesystem::path& to)
{
    // linkat refuses an existing name. The /proc path needs no privilege,
    // unlike AT_EMPTY_PATH.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    // Kept because the second linkat overwrites errno. EEXIST is final: the second way would meet
    // the same name.
    const int first = errno;
    if (first == EEXIST)
        return first;
    if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    // Without the privilege AT_EMPTY_PATH fails with ENOENT, which would hide
    // the first attempt's reason (a full disk, say).
    return errno == ENOENT ? first : errno;
}

} // namespace tavro
