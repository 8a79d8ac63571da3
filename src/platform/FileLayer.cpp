#include "FileLayer.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tavro {
namespace {

FileLayer& realLayer()
{
    static FileLayer layer;
    return layer;
}

std::atomic<FileLayer*> installed{nullptr};

} // namespace

int FileLayer::flushData(int fd)
{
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
            error = errno;
            break;
        }
    ::close(fd);
    return error;
}

FileLayer& FileLayer::current()
{
    FileLayer* layer = installed.load(std::memory_order_acquire);
    return layer ? *layer : realLayer();
}

void FileLayer::install(FileLayer* layer) { installed.store(layer, std::memory_order_release); }

} // namespace tavro
