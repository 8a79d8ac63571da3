#pragma once
// The one thread of the process that calls the camera library. libgphoto2
// and the module loader under it are not safe to call from two threads at
// once, for any two cameras, so detection and the work of every camera are
// jobs queued here and run one at a time, in order. Jobs are kept short (a
// download is a chain of chunk jobs) so that no camera holds up the others or
// the detection of a newly attached phone.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro {

class CameraThread {
public:
    // A job learns whether the thread is shutting down (it should then only
    // report that it did not run).
    using Job = std::function<void(bool shuttingDown)>;
    // Groups delayed jobs so their owner can drop them.
    using Key = const void*;

    // The process's camera thread, started on first use; stopped at quit
    // (else at exit).
    static CameraThread& process();

    CameraThread();
    // stop(), waiting as long as the thread needs.
    ~CameraThread();
    CameraThread(const CameraThread&) = delete;
    CameraThread& operator=(const CameraThread&) = delete;

    // Queues job behind the others. Posted while shutting down, it runs at
    // once on the caller's thread with shuttingDown true.
    void post(Job job);
    // Queues job once delay has passed.
    void postAfter(std::chrono::milliseconds delay, Job job, Key key);
    // Drops the delayed jobs of key that have not been queued yet.
    void cancelDelayed(Key key);

    // Any thread but this one. Runs what is still queued, delayed jobs
    // included, with shuttingDown true, then joins. Returns false when the
    // thread was still in a job at the deadline (it is then left running and
    // never joined).
    bool stop(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Jobs queued or waiting for their time.
    std::size_t pending() const;

private:
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        Key key;
        Job job;
    };
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Delayed> delayed_;
    bool stopping_ = false;
    bool ended_ = false; // run() has returned
    std::condition_variable endedCv_;
    std::thread thread_;
};

} // namespace tavro
