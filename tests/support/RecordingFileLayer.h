#pragma once
// A file layer that records, in order, the calls that decide what a power cut
// leaves (data and folder flushes, writing behind, renames, links) beside the
// test's own notes, and lets a test fail a rename, hold a folder's flushes or
// refuse what some file systems lack. In use on testDisk() for its lifetime,
// over the layer before it.

#include "TestDisk.h"
#include "platform/FileLayer.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tavro::test {

class RecordingFileLayer : public FileLayer {
public:
    enum class Call { flushData, flushFolder, rename, link, writeBehind, note };
    struct Event {
        Call call;
        // flushFolder: the folder; rename and link: the new name; flushData
        // and writeBehind: the file's name at the time (an unnamed file
        // given a name later keeps its first); note: the note.
        std::filesystem::path path;
        std::filesystem::path from; // rename and link of a name only
        ino_t inode = 0;            // flushData, writeBehind and link: the file's
    };

    RecordingFileLayer() : previous_(testLayer().use(this)) {}
    ~RecordingFileLayer() override { testLayer().use(previous_); }

    // Runs before each rename; a nonzero errno fails it without renaming.
    // Set it before the work starts.
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> beforeRename;

    // The calls a file system lacks, each refused with its errno (0: done).
    struct Refusals {
        int renameNoReplace = 0;
        int link = 0;
        int unnamed = 0;
    };
    // Set it before the work starts.
    Refusals refuse;
    // What a FUSE exFAT drive answers (exfat-fuse 1.3 on Linux): renameat2
    // with RENAME_NOREPLACE EINVAL, link EPERM, O_TMPFILE EOPNOTSUPP.
    static constexpr Refusals fuseExfat{EINVAL, EPERM, EOPNOTSUPP};

    std::vector<Event> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

    std::size_t count(Call call, const std::filesystem::path& path) const
    {
        std::lock_guard lock(mutex_);
        return countLocked(call, path);
    }

    // "" when file's bytes were flushed before it got its name (a rename or
    // a link) and its folder was flushed after; else what is missing.
    std::string durabilityFault(const std::filesystem::path& file) const
    {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0)
            return "no file " + file.string();
        const auto all = events();
        std::size_t named = all.size();
        for (std::size_t i = 0; i < all.size(); ++i)
            if ((all[i].call == Call::rename || all[i].call == Call::link) && all[i].path == file)
                named = i;
        if (named == all.size())
            return "never named " + file.string();
        bool flushed = false;
        for (std::size_t i = 0; i < named; ++i)
            flushed = flushed || (all[i].call == Call::flushData && all[i].inode == st.st_ino);
        if (!flushed)
            return "bytes not flushed before the name " + file.string();
        for (std::size_t i = named + 1; i < all.size(); ++i)
            if (all[i].call == Call::flushFolder && all[i].path == file.parent_path())
                return "";
        return "folder not flushed after the name " + file.string();
    }

    // Flushes of dir wait, once recorded, until release(dir).
    void hold(const std::filesystem::path& dir)
    {
        std::lock_guard lock(mutex_);
        held_.insert(dir);
    }
    void release(const std::filesystem::path& dir)
    {
        std::lock_guard lock(mutex_);
        held_.erase(dir);
        changed_.notify_all();
    }
    // The next flush of dir to begin fails with error instead of flushing.
    void failNextFlush(const std::filesystem::path& dir, int error)
    {
        std::lock_guard lock(mutex_);
        failures_[dir].push_back(error);
    }
    // Returns once n flushes of dir have begun.
    void waitForFlushes(const std::filesystem::path& dir, std::size_t n)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return countLocked(Call::flushFolder, dir) >= n; });
    }

    int flushData(int fd) override
    {
        struct stat st {};
        ::fstat(fd, &st);
        record({Call::flushData, nameOf(fd), {}, st.st_ino});
        return FileLayer::flushData(fd);
    }

    void writeBehind(int fd, std::int64_t offset, std::int64_t length) override
    {
        struct stat st {};
        ::fstat(fd, &st);
        record({Call::writeBehind, nameOf(fd), {}, st.st_ino});
        FileLayer::writeBehind(fd, offset, length);
    }

    // A test's own event (what the phone was told), in order with the calls.
    void note(const std::string& what) { record({Call::note, what, {}, 0}); }
    // Calls of this kind on the file with this inode.
    std::size_t count(Call call, ino_t inode) const
    {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& e : events_)
            n += e.call == call && e.inode == inode;
        return n;
    }
    // Position of the first event of call on the file with this inode, or -1.
    long indexOf(Call call, ino_t inode) const
    {
        const auto all = events();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].call == call && all[i].inode == inode)
                return static_cast<long>(i);
        return -1;
    }
    // Position of the first event of call on path, or -1.
    long indexOf(Call call, const std::filesystem::path& path) const
    {
        const auto all = events();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].call == call && all[i].path == path)
                return static_cast<long>(i);
        return -1;
    }

    int flushFolder(const std::filesystem::path& dir) override
    {
        int failure = 0;
        {
            std::unique_lock lock(mutex_);
            events_.push_back({Call::flushFolder, dir, {}, 0});
            if (auto it = failures_.find(dir); it != failures_.end() && !it->second.empty()) {
                failure = it->second.front();
                it->second.pop_front();
            }
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_.count(dir); });
        }
        return failure ? failure : FileLayer::flushFolder(dir);
    }

    int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        record({Call::rename, to, from, 0});
        if (beforeRename)
            if (const int e = beforeRename(from, to))
                return e;
        if (refuse.renameNoReplace)
            return refuse.renameNoReplace;
        return FileLayer::renameNoReplace(from, to);
    }

    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        record({Call::rename, to, from, 0});
        if (beforeRename)
            if (const int e = beforeRename(from, to))
                return e;
        return FileLayer::rename(from, to);
    }

    int link(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        struct stat st {};
        ::stat(from.c_str(), &st);
        record({Call::link, to, from, st.st_ino});
        if (refuse.link)
            return refuse.link;
        return FileLayer::link(from, to);
    }

    int openUnnamed(const std::filesystem::path& dir, mode_t mode) override
    {
        if (refuse.unnamed)
            return -refuse.unnamed;
        return FileLayer::openUnnamed(dir, mode);
    }

    int linkUnnamed(int fd, const std::filesystem::path& to) override
    {
        struct stat st {};
        ::fstat(fd, &st);
        record({Call::link, to, {}, st.st_ino});
        return FileLayer::linkUnnamed(fd, to);
    }

private:
    static std::filesystem::path nameOf(int fd)
    {
        char name[4096] = {};
        const auto self = "/proc/self/fd/" + std::to_string(fd);
        const auto length = ::readlink(self.c_str(), name, sizeof name - 1);
        return length > 0 ? std::string(name, static_cast<std::size_t>(length)) : "";
    }

    void record(Event e)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
        changed_.notify_all();
    }
    std::size_t countLocked(Call call, const std::filesystem::path& path) const
    {
        std::size_t n = 0;
        for (const auto& e : events_)
            n += e.call == call && e.path == path;
        return n;
    }

    FileLayer* previous_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::set<std::filesystem::path> held_;
    std::map<std::filesystem::path, std::deque<int>> failures_;
};

} // namespace tavro::test
