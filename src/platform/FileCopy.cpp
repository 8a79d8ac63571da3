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
    if (const int e = FileLayer::current().linkUnnamed(fd_, to))
        return {e, std::generic_category()};
    drop();
    return {};
}

std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (const int e = FileLayer::current().renameNoReplace(from, to))
        return {e, std::generic_category()};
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

std::error_code flushData(const std::filesystem::path& file)
{
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0)
        return lastError();
    if (const int e = FileLayer::current().flushData(fd.fd))
        return {e, std::generic_category()};
    return {};
}

std::vector<std::filesystem::path> createFolders(const std::filesystem::path& dir, std::error_code& ec)
{
    ec.clear();
    std::vector<std::filesystem::path> missing;
    auto p = dir;
    struct stat st {};
    // Up to the first that exists; mkdir below tells why any other fails.
    while (::stat(p.c_str(), &st) != 0) {
        missing.push_back(p);
        auto parent = p.parent_path();
        if (parent.empty() || parent == p)
            break;
        p = std::move(parent);
    }
    if (missing.empty() && !S_ISDIR(st.st_mode)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return {};
    }
    std::vector<std::filesystem::path> made;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0) {
            if (errno != EEXIST) {
                ec = lastError();
                return {};
            }
            if (::stat(it->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                ec = std::make_error_code(std::errc::not_a_directory);
                return {};
            }
        }
        made.push_back(*it);
    }
    return made;
}

void syncFolder(const std::filesystem::path& dir) { (void)FileLayer::current().flushFolder(dir); }

} // namespace tavro
