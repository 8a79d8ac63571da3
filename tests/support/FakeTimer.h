#pragma once
// Timers that fire only when a test says so.

#include "platform/Timer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tavro::test {

class FakeTimer final : public SingleShotTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        delay_ = delay;
        fn_ = std::move(fn);
        ++starts_;
    }
    void cancel() override { fn_ = nullptr; }
    bool isActive() const override { return static_cast<bool>(fn_); }

    // Fires the timer as if its delay had passed.
    void fire()
    {
        auto fn = std::move(fn_);
        fn_ = nullptr;
        if (fn)
            fn();
    }
    std::chrono::milliseconds delay() const { return delay_; }
    int starts() const { return starts_; }

private:
    std::function<void()> fn_;
    std::chrono::milliseconds delay_{0};
    int starts_ = 0;
};

// Hands out FakeTimers and keeps a pointer to each for the test.
struct FakeTimers {
    std::vector<FakeTimer*> made;
    TimerFactory factory()
    {
        return [this] {
            auto t = std::make_unique<FakeTimer>();
            made.push_back(t.get());
            return std::unique_ptr<SingleShotTimer>(std::move(t));
        };
    }
};

// A clock a test moves by hand.
struct FakeClock {
    std::chrono::system_clock::time_point t = std::chrono::system_clock::from_time_t(1'767'225'600); // 2026-01-01
    std::function<std::chrono::system_clock::time_point()> fn()
    {
        return [this] { return t; };
    }
    void advance(std::chrono::system_clock::duration d) { t += d; }
};

} // namespace tavro::test
