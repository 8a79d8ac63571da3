#include "FolderWriter.h"

#include "platform/FileCopy.h"
#include "platform/SafeName.h"
#include "platform/Sha256.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavro {
namespace {

enum class Candidate { free, present, taken };

// Present only for a regular file of this size whose content hashes to the
// file's hash: a different photo of the same size must not be dropped.
Candidate examine(const std::filesystem::path& path, std::int64_t size, const std::string& hash)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Candidate::free : Candidate::taken;
    if (!S_ISREG(st.st_mode) || st.st_size != size || hash.empty())
        return Candidate::taken;
    auto existing = sha256OfFile(path);
    return existing && hexString(*existing) == lowerASCII(hash) ? Candidate::present : Candidate::taken;
}

struct Choice {
    std::filesystem::path path;
    bool present = false; // holds this very file already
};

// From the n-th name on (1 is the plain name): the first free or present one.
Choice findDestination(const std::filesystem::path& dir, const std::string& name, std::int64_t size,
                       const std::string& hash, int& n)
{
    for (;; ++n) {
        auto candidate = dir / (n == 1 ? name : numberedName(name, n));
        const auto state = examine(candidate, size, hash);
        if (state != Candidate::taken || n >= maxNumberedNames)
            return {candidate, state == Candidate::present};
    }
}

std::system_error failure(std::error_code ec, const std::string& what) { return std::system_error(ec, what); }

// In seconds and a remainder: nanoseconds since 1970 overflow past 2262.
timespec toTimespec(Date date)
{
    const auto secs = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch());
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(secs.count());
    ts.tv_nsec = static_cast<long>(std::chrono::nanoseconds(date.time_since_epoch() - secs).count());
    return ts;
}

} // namespace

std::filesystem::path FolderWriter::uniqueDestination(const std::filesystem::path& dir, const std::string& name,
                                                      std::int64_t size, const std::string& sha256Hex)
{
    int n = 1;
    return findDestination(dir, name, size, sha256Hex, n).path;
}

std::filesystem::path FolderWriter::folderFor(const IncomingMeta& meta, const PairedDevice& device,
                                              const std::filesystem::path& root)
{
    const bool windows = refusesWindowsReservedNames(root);
    auto dir = root / deviceFolderName(windows ? withoutWindowsReserved(device.name, '-') : device.name);
    if (meta.kind == AssetKind::screenshot)
        return dir / "Screenshots";
    const Date date = meta.taken ? *meta.taken : meta.modified ? *meta.modified : Clock::now();
    return dir / yearMonthFolder(Clock::to_time_t(date));
}

struct FolderWriter::Filed {
    std::filesystem::path path;
    bool present = false;      // the tree held this very file already
    bool removeSource = false; // a move that had to copy, or found it present
};

std::filesystem::path FolderWriter::write(const std::filesystem::path& file, const IncomingMeta& meta,
                                          const PairedDevice& device, const std::filesystem::path& root, Filing filing)
{
    const auto dir = folderFor(meta, device, root);
    std::error_code ec;
    const auto created = createFolders(disk_, dir, ec);
    if (ec)
        throw failure(ec, "Couldn't create the folder " + dir.string());

    std::string name = safeFileName(meta.name);
    if (refusesWindowsReservedNames(dir))
        name = withoutWindowsReserved(std::move(name), '_');
    const auto filed = filing == Filing::move ? moveIn(file, meta, dir, name) : copyIn(file, meta, dir, name);
    // Filed earlier, or by someone else: it must be on the disk all the same
    // before anyone is told it is saved, with the folders its filing made,
    // which a filing that died before its flushes left unflushed.
    auto made = created;
    if (filed.present) {
        if (auto e = flushData(disk_, filed.path))
            throw failure(e, "Couldn't save " + name + " in " + dir.string());
        auto folder = root.has_filename() ? root : root.parent_path();
        made.push_back(folder);
        for (const auto& part : dir.lexically_relative(folder))
            made.push_back(folder /= part);
    }
    // Shared with the other filings into the same folders (group commit).
    if (const int e = disk_.flusher().flushFiled(dir, made))
        throw failure({e, std::generic_category()}, "Couldn't save " + name + " in " + dir.string());
    // Only now: until the copy's name is on the disk the source is the only
    // copy that surely is.
    if (filed.removeSource)
        ::unlink(file.c_str());
    return filed.path;
}

FolderWriter::Filed FolderWriter::moveIn(const std::filesystem::path& file, const IncomingMeta& meta,
                                         const std::filesystem::path& dir, const std::string& name)
{
    applyFileDates(file, meta);
    // Staged files are the user's alone; a filed one is as readable as a
    // file the user made (a copy gets that mode as it is made). Given before
    // the name, so that a crash right after the rename can't leave it 0600.
    giveUserFileMode(file);
    // Its bytes on the disk before a name in the tree points at them.
    if (!meta.onDisk)
        if (auto e = flushData(disk_, file))
            throw failure(e, "Couldn't move " + name + " to " + dir.string());
    std::unique_lock lock(mutex_);
    int n = 1;
    for (;;) {
        auto dest = findDestination(dir, name, meta.size, meta.hash, n);
        if (dest.present)
            return {dest.path, true, true};
        // Never over an existing file: another writer may have taken the
        // name since it was examined; the next number is tried then.
        const auto e = renameNoReplace(disk_, file, dest.path);
        if (!e)
            return {dest.path, false, false};
        if (e.value() == EXDEV) {
            lock.unlock();
            auto copied = copyIn(file, meta, dir, name);
            copied.removeSource = true;
            return copied;
        }
        if (e != std::errc::file_exists || n >= maxNumberedNames)
            throw failure(e, "Couldn't move " + name + " to " + dir.string());
    }
}

FolderWriter::Filed FolderWriter::copyIn(const std::filesystem::path& file, const IncomingMeta& meta,
                                         const std::filesystem::path& dir, const std::string& name)
{
    int n = 1;
    Choice dest;
    {
        std::lock_guard lock(mutex_);
        dest = findDestination(dir, name, meta.size, meta.hash, n);
        if (dest.present)
            return {dest.path, true, false};
    }
    // Outside the lock, so that filings copy side by side. An unnamed file
    // until complete, so a crash during the copy of a large video leaves
    // nothing in the user's folder; on the disk before it gets its name.
    std::error_code ec;
    auto copy = PendingCopy::make(disk_, file, dir, Flush::toDisk, ec);
    if (ec)
        throw failure(ec, "Couldn't copy " + name + " to " + dir.string());
    applyFileDates(copy.fd(), meta);
    std::lock_guard lock(mutex_);
    for (;;) {
        // Never over an existing file: another writer may have taken the
        // name meanwhile.
        auto e = copy.link(dest.path);
        if (!e)
            return {dest.path, false, false};
        if (e != std::errc::file_exists || n >= maxNumberedNames)
            throw failure(e, "Couldn't copy " + name + " to " + dir.string());
        dest = findDestination(dir, name, meta.size, meta.hash, n);
        if (dest.present)
            return {dest.path, true, false};
    }
}

// Linux has no settable creation date; the modification date is the one
// file managers and photo tools sort by.
void applyFileDates(const std::filesystem::path& file, const IncomingMeta& meta)
{
    if (const auto modification = meta.modified ? meta.modified : meta.taken) {
        const timespec times[2] = {{0, UTIME_OMIT}, toTimespec(*modification)};
        // A file moved on from staging has its date already; setting it again
        // would wait in the journal behind other files' flushes for nothing.
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && st.st_mtim.tv_sec == times[1].tv_sec
            && st.st_mtim.tv_nsec == times[1].tv_nsec)
            return;
        (void)::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
}

void applyFileDates(int fd, const IncomingMeta& meta)
{
    if (const auto modification = meta.modified ? meta.modified : meta.taken) {
        const timespec times[2] = {{0, UTIME_OMIT}, toTimespec(*modification)};
        (void)::futimens(fd, times);
    }
}

} // namespace tavro
