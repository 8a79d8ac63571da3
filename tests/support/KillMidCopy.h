#pragma once
// A copy killed with SIGKILL halfway: the source is a pipe, so the copy waits
// in the middle for more data while the test holds the rest back.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavro::test {

// Makes the pipe source, runs copy(source) in a child, feeds it 4 MiB and
// kills it. True when the child was killed mid-copy as meant.
inline bool killMidCopy(const std::filesystem::path& source,
                        const std::function<void(const std::filesystem::path&)>& copy)
{
    std::error_code ec;
    std::filesystem::remove(source, ec);
    if (::mkfifo(source.c_str(), 0600) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        try {
            copy(source);
        } catch (...) {
        }
        ::_exit(0);
    }
    const int feed = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
    // Once 4 MiB went into a 64 KiB pipe, most of it is in the copy.
    const std::string chunk(1 << 20, 'v');
    bool fed = feed >= 0;
    for (int i = 0; fed && i < 4; ++i)
        fed = ::write(feed, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (feed >= 0)
        ::close(feed);
    return fed && WIFSIGNALED(status);
}

// The names in dir, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tavro::test
