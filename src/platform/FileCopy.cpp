#include "FileCopy.h"

#include "FileLayer.h"

#include <optional>
#include <string>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavro {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Closes on every path out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Closing reports late write errors (NFS), so it is checked where it matters.
    int release()
    {
        int r = ::close(fd);
        fd = -1;
        return r;
    }
};

// copy_file_range and sendfile refuse some pairs of files (other file
// systems, old kernels, special files); these errors mean "try the next way".
bool unsupported(int err)
{
    return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF
           || err == ETXTBSY || err == EPERM;
}

std::error_code readWriteCopy(int in, int out)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (n == 0)
            return {};
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n)))
            return lastError();
    }
}

} // namespace

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Runs one kernel copy call until the end of the file. nullopt: the call is
// unsupported here before any byte moved, so the next way may be tried.
template <class Call>
std::optional<std::error_code> kernelCopy(Call call, bool& started)
{
    for (;;) {
        const ssize_t n = call();
        if (n > 0) {
            started = true;
            continue;
        }
        if (n == 0)
            return std::error_code{};
        if (errno == EINTR)
            continue;
        if (started || !unsupported(errno))
            return lastError();
        return std::nullopt;
    }
}

std::error_code copyFileData(int in, int out)
{
    constexpr std::size_t chunk = std::size_t(1) << 30;
    bool started = false;
    if (auto done = kernelCopy([&] { return ::copy_file_range(in, nullptr, out, nullptr, chunk, 0); }, started))
        return *done;
    if (auto done = kernelCopy([&] { return ::sendfile(out, in, nullptr, chunk); }, started))
        return *done;
    return readWriteCopy(in, out);
}

PendingCopy PendingCopy::make(const std::filesystem::path& from, const std::filesystem::path& dir, Flush flush,
                              std::error_code& ec, Unnamed unnamed)
{
    ec.clear();
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        ec = lastError();
        return {};
    }
    PendingCopy copy;
    if (unnamed == Unnamed::whereSupported)
        copy.fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (copy.fd_ < 0) {
        // No unnamed files here (EOPNOTSUPP, or EISDIR on old kernels), or
        // the folder cannot be opened: a hidden name tells which it is.
        // A short fixed name: the final name may already use all 255 bytes.
        std::string tmpl = (dir / ".tavro-copy-XXXXXX").string();
        copy.fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (copy.fd_ < 0) {
            ec = lastError();
            return {};
        }
        copy.hidden_ = tmpl;
    }
    auto fail = [&](std::error_code e) {
        ec = e;
        copy.drop();
        return PendingCopy{};
    };
    if (::fchmod(copy.fd_, 0644) != 0)
        return fail(lastError());
    if (auto e = copyFileData(in.fd, copy.fd_))
        return fail(e);
    if (flush == Flush::toDisk)
        if (const int e = FileLayer::current().flushData(copy.fd_))
            return fail({e, std::generic_category()});
    return copy;
}

PendingCopy::PendingCopy(PendingCopy&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), hidden_(std::exchange(other.hidden_, {}))
{
}

PendingCopy& PendingCopy::operator=(PendingCopy&& other) noexcept
{
    if (this != &other) {
        drop();
        fd_ = std::exchange(other.fd_, -1);
        hidden_ = std::exchange(other.hidden_, {});
    }
    return *this;
}

PendingCopy::~PendingCopy() { drop(); }

void PendingCopy::drop()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!hidden_.empty())
        ::unlink(hidden_.c_str());
    hidden_.clear();
}

std::error_code PendingCopy::link(const std::filesystem::path& to)
{
    if (fd_ < 0 && hidden_.empty())
        return std::make_error_code(std::errc::bad_file_descriptor);
    if (!hidden_.empty()) {
        // Closing reports late write errors (NFS): check it before naming.
        if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) {
            auto e = lastError();
            drop();
            return e;
        }
        if (auto e = renameNoReplace(hidden_, to))
            return e; // the hidden name stays for another try
        hidden_.clear();
        return {};
    }
    // linkat refuses an existing name. The /proc path needs no privilege,
    // unlike AT_EMPTY_PATH.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0
        && (errno == EEXIST || ::linkat(fd_, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) != 0))
        return lastError();
    drop();
    return {};
}

std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return lastError();
    // File systems without RENAME_NOREPLACE: link() refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return lastError();
    ::unlink(from.c_str());
    return {};
}

std::error_code moveFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (auto e = renameNoReplace(from, to); e.value() != EXDEV)
        return e;
    std::error_code ec;
    // The source goes next: the copy must be on disk first.
    auto copy = PendingCopy::make(from, to.parent_path(), Flush::toDisk, ec);
    if (ec)
        return ec;
    if (auto e = copy.link(to))
        return e;
    syncFolder(to.parent_path());
    if (::unlink(from.c_str()) != 0) {
        // Keep "from untouched" true: take the copy back out.
        auto e = lastError();
        ::unlink(to.c_str());
        return e;
    }
    return {};
}

void syncFolder(const std::filesystem::path& dir) { (void)FileLayer::current().flushFolder(dir); }

} // namespace tavro
