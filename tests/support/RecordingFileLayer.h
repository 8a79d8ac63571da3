#pragma once
// A file layer that does the real work and journals each call with the path
// it touched, so tests can check what reached the disk before what the phone
// was told. Tests add their own events with note(). Installed while alive.

#include "platform/FileLayer.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavro::test {

class RecordingFileLayer : public FileLayer {
public:
    RecordingFileLayer() { FileLayer::install(this); }
    ~RecordingFileLayer() override { FileLayer::install(nullptr); }

    int flushData(int fd) override
    {
        record("flushData " + pathOf(fd));
        return FileLayer::flushData(fd);
    }
    void writeBehind(int fd, std::int64_t offset, std::int64_t length) override
    {
        record("writeBehind " + pathOf(fd));
        FileLayer::writeBehind(fd, offset, length);
    }
    int flushFolder(const std::filesystem::path& dir) override
    {
        record("flushFolder " + std::filesystem::path(dir).lexically_normal().string());
        return FileLayer::flushFolder(dir);
    }

    void note(const std::string& event) { record(event); }

    std::vector<std::string> journal() const
    {
        std::lock_guard lock(mutex_);
        return journal_;
    }
    // Position of the first event equal to event, or -1.
    long indexOf(const std::string& event) const
    {
        const auto j = journal();
        const auto it = std::find(j.begin(), j.end(), event);
        return it == j.end() ? -1 : static_cast<long>(it - j.begin());
    }
    long countOf(const std::string& event) const
    {
        const auto j = journal();
        return static_cast<long>(std::count(j.begin(), j.end(), event));
    }

    // The path an open descriptor names now ("(deleted)" and all).
    static std::string pathOf(int fd)
    {
        char buffer[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        return n < 0 ? "?" : std::string(buffer, static_cast<std::size_t>(n));
    }

private:
    void record(std::string event)
    {
        std::lock_guard lock(mutex_);
        journal_.push_back(std::move(event));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> journal_;
};

} // namespace tavro::test
