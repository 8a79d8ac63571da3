#include "CameraThread.h"

#include <algorithm>

#include <pthread.h>

namespace tavro {

CameraThread& CameraThread::process()
{
    static CameraThread thread;
    return thread;
}

CameraThread::CameraThread() : thread_([this] { run(); }) {}

CameraThread::~CameraThread() { stop(); }

bool CameraThread::stop(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    const auto ended = [&] { return ended_; };
    if (deadline == std::chrono::steady_clock::time_point::max())
        endedCv_.wait(lock, ended);
    else if (!endedCv_.wait_until(lock, deadline, ended))
        return false;
    lock.unlock();
    if (thread_.joinable())
        thread_.join();
    return true;
}

void CameraThread::post(Job job)
{
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            jobs_.push_back(std::move(job));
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

void CameraThread::postAfter(std::chrono::milliseconds delay, Job job, Key key)
{
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            delayed_.push_back({std::chrono::steady_clock::now() + delay, key, std::move(job)});
            job = nullptr;
        }
    }
    if (job) {
        job(true);
        return;
    }
    wake_.notify_one();
}

void CameraThread::cancelDelayed(Key key)
{
    std::vector<Delayed> dropped;
    {
        std::lock_guard lock(mutex_);
        auto it =
            std::stable_partition(delayed_.begin(), delayed_.end(), [key](const Delayed& d) { return d.key != key; });
        dropped.assign(std::make_move_iterator(it), std::make_move_iterator(delayed_.end()));
        delayed_.erase(it, delayed_.end());
    }
    // What the jobs hold is let go outside the lock.
}

std::size_t CameraThread::pending() const
{
    std::lock_guard lock(mutex_);
    return jobs_.size() + delayed_.size();
}

void CameraThread::run()
{
    // Named so it can be told apart in top and debuggers.
    ::pthread_setname_np(::pthread_self(), "tavro-camera");
    std::unique_lock lock(mutex_);
    for (;;) {
        // Delayed jobs whose time has come join the queue in order of their time.
        const auto now = std::chrono::steady_clock::now();
        std::stable_sort(delayed_.begin(), delayed_.end(),
                         [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
        while (!delayed_.empty() && (stopping_ || delayed_.front().due <= now)) {
            jobs_.push_back(std::move(delayed_.front().job));
            delayed_.erase(delayed_.begin());
        }
        if (jobs_.empty()) {
            if (stopping_) {
                ended_ = true;
                endedCv_.notify_all();
                return;
            }
            if (delayed_.empty())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, delayed_.front().due);
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        const bool shuttingDown = stopping_;
        lock.unlock();
        job(shuttingDown);
        // The job and what it holds go before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
}

} // namespace tavro
