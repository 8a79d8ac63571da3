#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>

namespace tavro {

std::optional<std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                               mode_t mode)
{
    std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(tmpl.data());
    if (fd < 0)
        return std::string("Cannot create a temporary file in ") + path.parent_path().string() + ": "
               + std::strerror(errno);
    auto fail = [&](const char* what) {
        std::string err = std::string(what) + " " + path.string() + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(tmpl.c_str());
        return err;
    };
    // mkstemp makes the file 0600; widen it only when asked.
    if (fchmod(fd, mode) != 0)
        return fail("Cannot set permissions of");
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("Cannot write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail("Cannot flush");
    if (::close(fd) != 0) {
        std::string err = std::string("Cannot close ") + path.string() + ": " + std::strerror(errno);
        ::unlink(tmpl.c_str());
        return err;
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        std::string err = std::string("Cannot replace ") + path.string() + ": " + std::strerror(errno);
        ::unlink(tmpl.c_str());
        return err;
    }
    // The new name must survive a power cut too, not only the bytes.
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(ss).str();
}

} // namespace tavro
