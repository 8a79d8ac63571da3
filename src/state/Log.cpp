#include "Log.h"

#include "Records.h"
#include "SupportFolder.h"
#include "platform/SystemLog.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavro {

struct LogFileTarget {
    std::filesystem::path folder;
    // Made at the first line, not again: a folder deleted meanwhile stays so.
    mutable bool made = false; // the writer's thread only
};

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
            if (targets_.empty())
                return;
            if (queue_.size() >= kMaxWaitingLines) {
                ++dropped_;
                return;
            }
            queue_.push_back(Job{std::move(line), targets_.back()});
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

    // From now on lines go to target's file, until a later one comes or it
    // is let go of.
    void use(std::shared_ptr<const LogFileTarget> target)
    {
        std::lock_guard lock(mutex_);
        targets_.push_back(std::move(target));
    }

    // Lines go to the file of the target used before it again; returns once
    // target's lines are written and its file is closed, or the writer stopped.
    void letGo(const std::shared_ptr<const LogFileTarget>& target)
    {
        std::unique_lock lock(mutex_);
        std::erase(targets_, target);
        if (stopped_)
            return;
        queue_.push_back(Job{{}, target});
        const auto mine = ++queued_;
        lock.unlock();
        cv_.notify_one();
        lock.lock();
        done_.wait(lock, [&] { return written_ >= mine || stopped_; });
    }

private:
    // A line for target's file, or (no line) the end of target.
    struct Job {
        std::string line;
        std::shared_ptr<const LogFileTarget> target;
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
                    close();
                    ended_ = true;
                    done_.notify_all();
                    return;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            if (job.line.empty()) {
                if (open_ == job.target)
                    close();
            } else {
                if (open_ != job.target) {
                    close();
                    open_ = job.target;
                }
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
                const std::string message =
                    std::to_string(dropped) + " log line(s) were dropped: the log file could not keep up";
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

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        open_.reset();
    }

    void open()
    {
        // A line before anything else made the support folder makes it, as
        // durably as the model would.
        if (!std::exchange(open_->made, true))
            makeOwnerOnlyFolder(disk_, open_->folder);
        const std::string path = (open_->folder / "tavro.log").string();
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_size > kMaxLogSize)
            ::unlink(path.c_str());
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            ::fchmod(fd_, 0600); // a log from an older run may be readable by all
    }

    void write(const std::string& line)
    {
        if (!open_)
            return;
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
    std::vector<std::shared_ptr<const LogFileTarget>> targets_; // the LogFiles alive, the last in use
    unsigned long long queued_ = 0, written_ = 0;
    std::uint64_t dropped_ = 0;
    bool stopped_ = false; // no more lines for the file
    bool ended_ = false;   // the thread has returned
    int fd_ = -1;
    std::shared_ptr<const LogFileTarget> open_; // whose file fd_ is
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
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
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

LogFile::LogFile(std::filesystem::path folder)
    : target_(std::make_shared<const LogFileTarget>(LogFileTarget{std::move(folder)}))
{
    LogWriter::shared().use(target_);
}

LogFile::~LogFile() { LogWriter::shared().letGo(target_); }

} // namespace tavro
