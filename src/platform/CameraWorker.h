#pragma once
// One thread that runs a camera's jobs one after another: the camera library
// is not safe to call for one camera from several threads, and must never run
// on the main thread. While no job waits, an idle job (event polling) may run
// at a fixed interval.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavro {

class CameraWorker {
public:
    // A job learns whether the worker is shutting down (it should then only
    // report that it did not run).
    using Job = std::function<void(bool shuttingDown)>;

    CameraWorker();
    // Runs the jobs still queued with shuttingDown true, then joins.
    ~CameraWorker();
    CameraWorker(const CameraWorker&) = delete;
    CameraWorker& operator=(const CameraWorker&) = delete;

    void post(Job job);
    // fn runs on the worker whenever it has been idle for interval.
    void setIdle(std::chrono::milliseconds interval, std::function<void()> fn);
    bool isWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::function<void()> idle_;
    std::chrono::milliseconds idleInterval_{0};
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tavro
