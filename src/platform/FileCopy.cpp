#include "FileCopy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
    return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF || err == ETXTBSY
        || err == EPERM;
}

// renameat2 errors that mean the file system has no RENAME_NOREPLACE
// (FUSE answers EINVAL), and link errors that mean it has no hard links
// (the kernel answers EPERM for exFAT and vfat, FUSE drivers EPERM or ENOSYS).
bool noReplaceUnsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }
bool linkUnsupported(int err) { return err == EPERM || err == ENOSYS || err == EOPNOTSUPP; }

// renameNoReplace, noting a placeholder in record when one is needed.
// 0 or an errno.
int nameWithoutReplacing(FileLayer& layer, const std::filesystem::path& from, const std::filesystem::path& to,
                         CopyRecord* record)
{
    int e = layer.renameNoReplace(from, to);
    if (!noReplaceUnsupported(e))
        return e;
    // link refuses an existing name too.
    e = layer.link(from, to);
    if (e == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (!linkUnsupported(e))
        return e;
    // Neither: O_EXCL takes the name only where nothing is, and the complete
    // file replaces that empty placeholder of ours. The placeholder's name
    // needs no flush of its own: the caller flushes the folder after the
    // rename, as after any naming. It is noted before it is made, so that a
    // crash in between leaves no empty file under the final name; a name
    // seen taken is not noted, and a note that turns out wrong is taken back.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    if (record)
        record->notePlaceholder(to);
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (record)
            record->notePlaceholder({});
        return error;
    }
    ::close(fd);
    if ((e = layer.rename(from, to)) != 0)
        ::unlink(to.c_str());
    return e;
}

// Sets a new file's mode to the user's where it differs; failures ignored.
void setUserMode(int fd)
{
    struct stat st {};
    const mode_t mode = userFileMode();
    if (::fstat(fd, &st) != 0 || (st.st_mode & 07777) != mode)
        (void)::fchmod(fd, mode);
}

// A hidden name of ours in dir, recorded before the file is made.
int makeHidden(Disk& disk, const std::filesystem::path& dir, std::filesystem::path& hidden, CopyRecord& record)
{
    for (int tries = 0;; ++tries) {
        hidden = dir / hiddenCopyName();
        record = CopyRecord::begin(disk, hidden);
        const int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST || tries >= 100) {
            if (fd < 0) {
                const int error = errno;
                record.end();
                errno = error;
            }
            return fd;
        }
    }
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
template <class Call> std::optional<std::error_code> kernelCopy(Call call, bool& started)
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

PendingCopy PendingCopy::make(Disk& disk, const std::filesystem::path& from, const std::filesystem::path& dir,
                              Flush flush, std::error_code& ec, Unnamed unnamed)
{
    ec.clear();
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        ec = lastError();
        return {};
    }
    PendingCopy copy;
    copy.disk_ = &disk;
    if (unnamed == Unnamed::whereSupported)
        copy.fd_ = disk.layer().openUnnamed(dir, userFileMode());
    if (copy.fd_ < 0) {
        // No unnamed files here (EOPNOTSUPP, or EISDIR on old kernels), or
        // the folder cannot be opened: a hidden name tells which it is.
        // A short fixed name: the final name may already use all 255 bytes.
        copy.fd_ = makeHidden(disk, dir, copy.hidden_, copy.record_);
        if (copy.fd_ < 0) {
            ec = lastError();
            copy.hidden_.clear();
            return {};
        }
    }
    auto fail = [&](std::error_code e) {
        ec = e;
        copy.drop();
        return PendingCopy{};
    };
    // A default ACL of the folder, or O_TMPFILE's rules, may have chosen another.
    setUserMode(copy.fd_);
    if (auto e = copyFileData(in.fd, copy.fd_))
        return fail(e);
    if (flush == Flush::toDisk)
        if (const int e = disk.layer().flushData(copy.fd_))
            return fail({e, std::generic_category()});
    return copy;
}

PendingCopy::PendingCopy(PendingCopy&& other) noexcept
    : disk_(other.disk_), fd_(std::exchange(other.fd_, -1)), hidden_(std::exchange(other.hidden_, {})),
      record_(std::move(other.record_))
{
}

PendingCopy& PendingCopy::operator=(PendingCopy&& other) noexcept
{
    if (this != &other) {
        drop();
        disk_ = other.disk_;
        fd_ = std::exchange(other.fd_, -1);
        hidden_ = std::exchange(other.hidden_, {});
        record_ = std::move(other.record_);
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
    record_.end();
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
        if (const int e = nameWithoutReplacing(disk_->layer(), hidden_, to, &record_))
            return {e, std::generic_category()}; // the hidden name stays for another try
        hidden_.clear();
        record_.end();
        return {};
    }
    if (const int e = disk_->layer().linkUnnamed(fd_, to))
        return {e, std::generic_category()};
    drop();
    return {};
}

std::error_code renameNoReplace(Disk& disk, const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (const int e = nameWithoutReplacing(disk.layer(), from, to, nullptr))
        return {e, std::generic_category()};
    return {};
}

std::error_code moveFile(Disk& disk, const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (auto e = renameNoReplace(disk, from, to); e.value() != EXDEV)
        return e;
    std::error_code ec;
    // The source goes next: the copy must be on disk first.
    auto copy = PendingCopy::make(disk, from, to.parent_path(), Flush::toDisk, ec);
    if (ec)
        return ec;
    // A move keeps the mode (a partial upload's 0600 stays private).
    if (struct stat st{}; ::stat(from.c_str(), &st) == 0)
        (void)::fchmod(copy.fd(), st.st_mode & 07777);
    if (auto e = copy.link(to))
        return e;
    syncFolder(disk, to.parent_path());
    if (::unlink(from.c_str()) != 0) {
        // Keep "from untouched" true: take the copy back out.
        auto e = lastError();
        ::unlink(to.c_str());
        return e;
    }
    return {};
}

std::error_code flushData(Disk& disk, const std::filesystem::path& file)
{
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0)
        return lastError();
    if (const int e = disk.layer().flushData(fd.fd))
        return {e, std::generic_category()};
    return {};
}

std::vector<std::filesystem::path> makeFolders(const std::filesystem::path& dir, std::error_code& ec)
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

std::vector<std::filesystem::path> createFolders(Disk& disk, const std::filesystem::path& dir, std::error_code& ec)
{
    auto made = makeFolders(dir, ec);
    if (ec)
        return made;
    // A folder that another filing made before may not be flushed into its
    // parent yet: it counts as made here too.
    auto& flusher = disk.flusher();
    flusher.noteMade(made);
    for (auto& earlier : flusher.unflushedAbove(dir))
        if (std::find(made.begin(), made.end(), earlier) == made.end())
            made.push_back(std::move(earlier));
    // Outermost first: each is a folder above the next.
    std::sort(made.begin(), made.end(),
              [](const auto& a, const auto& b) { return a.native().size() < b.native().size(); });
    return made;
}

std::vector<std::filesystem::path> createFoldersDurably(Disk& disk, const std::filesystem::path& dir,
                                                        std::error_code& ec)
{
    auto made = createFolders(disk, dir, ec);
    std::vector<std::filesystem::path> parents;
    for (const auto& folder : made)
        if (auto parent = folder.parent_path(); std::find(parents.begin(), parents.end(), parent) == parents.end())
            parents.push_back(std::move(parent));
    // Innermost first, as FolderFlusher::flushFiled: nothing relies on the order.
    for (auto it = parents.rbegin(); it != parents.rend(); ++it)
        if (const int e = disk.flusher().flush(*it); e && !ec)
            ec = {e, std::generic_category()};
    return made;
}

namespace {

// /proc tells the umask without changing it; umask() itself would have to
// set it, and another thread could create a file meanwhile.
mode_t readUmask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[8192];
        ssize_t n;
        while ((n = ::read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {}
        ::close(fd);
        text[std::max<ssize_t>(n, 0)] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:"))
            return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8)) & 0777;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

mode_t userFileMode() { return 0666 & ~readUmask(); }

void giveUserFileMode(const std::filesystem::path& file)
{
    struct stat st {};
    const mode_t mode = userFileMode();
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 07777) != mode)
        (void)::chmod(file.c_str(), mode);
}

void syncFolder(Disk& disk, const std::filesystem::path& dir) { (void)disk.layer().flushFolder(dir); }

} // namespace tavro
