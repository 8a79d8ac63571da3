#pragma once
// A restartable single-shot timer on the main thread, behind an interface so
// tests can fire it by hand instead of sleeping.

#include <chrono>
#include <functional>
#include <memory>

namespace tavro {

class SingleShotTimer {
public:
    virtual ~SingleShotTimer() = default;
    // Starts (or restarts) the timer; fn runs once when it fires.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

using TimerFactory = std::function<std::unique_ptr<SingleShotTimer>()>;

// QTimer-backed timers, firing on the thread that created them.
std::unique_ptr<SingleShotTimer> makeQtTimer();

} // namespace tavro
