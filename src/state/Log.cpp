#include "Log.h"

#include "Records.h"
#include "SupportFolder.h"
#include "platform/SystemLog.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavro {
namespace {

constexpr off_t kMaxLogSize = 5'000'000; // larger files are dropped when opened
// Past this many lines waiting for a slow or stuck disk, new ones are dropped
// (and counted) rather than growing the queue without bound.
constexpr std::size_t kMaxWaitingLines = 10'000;
// How long the end of the process waits for the queue to drain.
constexpr auto kDrainAtExit = std::chrono::seconds(2);

std::string formatLine(std::string_view level, std::string_view message);

// The writer owns the file descriptor; only its thread touches it.
class LogWriter {
public:
    static LogWriter& shared()
    {
        // Never destroyed. The app stops it at quit (stopLog); anything else
        // waits for its queue at exit.
        static LogWriter* writer = [] {
            auto* w = new LogWriter;
            std::atexit([] { shared().drain(kDrainAtExit); });
            return w;
        }();
        return *writer;
    }

    void enqueue(std::string line)
    {
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                return;
            if (queue_.size() >= kMaxWaitingLines) {
                ++dropped_;
                return;
            }
            queue_.push_back(Job{std::move(line), false});
            ++queued_;
        }
        cv_.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(mutex_);
        const auto target = queued_;
        done_.wait(lock, [&] { return written_ >= target; });
    }

    // Waits at most limit for the queued lines: a stuck disk must not hang the exit.
    void drain(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        const auto target = queued_;
        done_.wait_for(lock, limit, [&] { return written_ >= target; });
    }

    // Waits at most limit for the queued lines, then ends the thread; what
    // it has not written by then is dropped. A thread stuck on the disk is
    // left behind, never joined.
    void stop(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        if (stopped_)
            return;
        const auto target = queued_;
        done_.wait_until(lock, deadline, [&] { return written_ >= target; });
        stopped_ = true;
        cv_.notify_one();
        done_.wait_until(lock, deadline, [&] { return ended_; });
        const bool ended = ended_;
        lock.unlock();
        if (ended)
            thread_.join();
        else
            thread_.detach();
    }

    void reset()
    {
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                return;
            queue_.push_back(Job{{}, true});
            ++queued_;
        }
        cv_.notify_one();
        flush();
    }

private:
    struct Job {
        std::string line;
        bool reset;
    };

    LogWriter() : thread_([this] { run(); }) {}

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return !queue_.empty() || stopped_; });
                if (stopped_) {
                    if (fd_ >= 0)
                        ::close(fd_);
                    fd_ = -1;
                    ended_ = true;
                    done_.notify_all();
                    return;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            if (job.reset) {
                if (fd_ >= 0)
                    ::close(fd_);
                fd_ = -1;
            } else {
                write(job.line);
            }
            std::uint64_t dropped = 0;
            {
                std::lock_guard lock(mutex_);
                // Once the backlog is written, say what it cost.
                if (queue_.empty())
                    std::swap(dropped, dropped_);
            }
            if (dropped > 0) {
                const std::string message = std::to_string(dropped) + " log line(s) were dropped: the log file could not keep up";
                write(formatLine("ERROR", message));
                systemLog(SystemLogLevel::error, "sync", message);
            }
            {
                std::lock_guard lock(mutex_);
                ++written_;
            }
            done_.notify_all();
        }
    }

    void open()
    {
        // A line before anything else made the support folder makes it, as
        // durably as the model would: its parents' flushes are done once.
        const std::string path = (supportDirectory(disk_) / "tavro.log").string();
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_size > kMaxLogSize)
            ::unlink(path.c_str());
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            ::fchmod(fd_, 0600); // a log from an older run may be readable by all
    }

    void write(const std::string& line)
    {
        if (fd_ < 0)
            open(); // retried at every line while it fails
        if (fd_ < 0)
            return;
        const char* p = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, p, left);
            if (n <= 0)
                return; // lost; logging never fails its caller
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    Disk disk_; // the real calls: the log outlives every other user of the disk
    std::mutex mutex_;
    std::condition_variable cv_, done_;
    std::deque<Job> queue_;
    unsigned long long queued_ = 0, written_ = 0;
    std::uint64_t dropped_ = 0;
    bool stopped_ = false; // no more lines for the file
    bool ended_ = false;   // the thread has returned
    int fd_ = -1;
    std::thread thread_;
};

std::string formatLine(std::string_view level, std::string_view message)
{
    std::string line = formatISODate(Clock::now());
    line += " [";
    line += level;
    line += "] ";
    line += escapeLogMessage(message);
    line += '\n';
    return line;
}

void appendLogLine(std::string_view level, std::string_view message)
{
    LogWriter::shared().enqueue(formatLine(level, message));
}

} // namespace

std::string escapeLogMessage(std::string_view message)
{
    std::string out;
    out.reserve(message.size());
    for (unsigned char c : message) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

void logInfo(std::string_view message)
{
    appendLogLine("INFO", message);
    systemLog(SystemLogLevel::info, "sync", escapeLogMessage(message));
}

void logError(std::string_view message)
{
    appendLogLine("ERROR", message);
    systemLog(SystemLogLevel::error, "sync", escapeLogMessage(message));
}

void flushLog() { LogWriter::shared().flush(); }
void stopLog(std::chrono::milliseconds limit) { LogWriter::shared().stop(limit); }
void resetLogForTesting() { LogWriter::shared().reset(); }

} // namespace tavro
