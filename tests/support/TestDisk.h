#pragma once
// The disk the tests of one test program hand to what they build: real
// calls, or those of the RecordingFileLayer alive at the moment (see there),
// so that a fixture made before a test's layer still files through it.

#include "platform/Disk.h"
#include "platform/FileLayer.h"

#include <atomic>
#include <memory>

namespace tavro::test {

// Forwards each call to the layer in use: the installed one, else the real calls.
class SwitchedLayer : public FileLayer {
public:
    FileLayer* use(FileLayer* layer) { return target_.exchange(layer); }

    int flushData(int fd) override { return target().flushData(fd); }
    void writeBehind(int fd, std::int64_t offset, std::int64_t length) override
    {
        target().writeBehind(fd, offset, length);
    }
    int flushFolder(const std::filesystem::path& dir) override { return target().flushFolder(dir); }
    int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return target().renameNoReplace(from, to);
    }
    int link(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return target().link(from, to);
    }
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return target().rename(from, to);
    }
    int openUnnamed(const std::filesystem::path& dir, mode_t mode) override { return target().openUnnamed(dir, mode); }
    int linkUnnamed(int fd, const std::filesystem::path& to) override { return target().linkUnnamed(fd, to); }

private:
    FileLayer& target()
    {
        FileLayer* layer = target_.load();
        return layer ? *layer : real_;
    }
    FileLayer real_;
    std::atomic<FileLayer*> target_{nullptr};
};

inline SwitchedLayer& testLayer()
{
    static SwitchedLayer layer;
    return layer;
}

inline Disk& testDisk()
{
    static Disk disk(testLayer());
    return disk;
}

// testDisk() for what takes shared ownership (it is never freed).
inline std::shared_ptr<Disk> sharedTestDisk() { return {std::shared_ptr<Disk>{}, &testDisk()}; }

} // namespace tavro::test
