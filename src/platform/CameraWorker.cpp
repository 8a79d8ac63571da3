/*
 * Queues jobs under a mutex and runs them in order on one thread, which releases the mutex around
 * each job and idle call so that these may post more work. The destructor sets the stop flag,
 * after which the thread empties the queue and ends; post then runs a late job on the caller's own
 * thread.
 */
#include "CameraWorker.h"

namespace tavro {

CameraWorker::CameraWorker() : thread_([this] { run(); }) {}

CameraWorker::~CameraWorker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CameraWorker::post(Job job)
{
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            jobs_.push_back(std::move(job));
            // A moved-from std::function is in an unspecified state, so it is cleared by hand for
            // the test below.
            job = nullptr;
        }
    }
    if (job) {
        // Too late to run: tell the job so its completion still happens.
        job(true);
        return;
    }
    wake_.notify_one();
}

void CameraWorker::setIdle(std::chrono::milliseconds interval, std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex_);
        idleInterval_ = interval;
        idle_ = std::move(fn);
    }
    wake_.notify_one();
}

void CameraWorker::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty() && !stopping_) {
            if (idle_) {
                if (!wake_.wait_for(lock, idleInterval_, [this] { return stopping_ || !jobs_.empty(); })) {
                    // Copied, since setIdle may replace idle_ while the unlocked call runs.
                    auto idle = idle_;
                    lock.unlock();
                    idle();
                    lock.lock();
                    continue;
                }
            } else {
                // setIdle also ends this wait, so the loop can change over to the timed one.
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || idle_; });
                continue;
            }
        }
        if (jobs_.empty())
            return; // stopping, nothing left
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        const bool shuttingDown = stopping_;
        lock.unlock();
        job(shuttingDown);
        lock.lock();
    }
}

} // namespace tavro
