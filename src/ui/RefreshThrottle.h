#pragma once
// Keeps a view's redraws to at most one per interval however fast the model
// changes: a sync of small files changes the live state several times per
// file, and a view worked out again on each change starves the main thread.
// The first change after a quiet interval shows at once (a lone change is
// not delayed); changes within the interval after a refresh wait for its end
// and then show together, so the last state of a burst is always shown.
// Without a timer factory every change refreshes at once.

#include "platform/Timer.h"

#include <QMetaObject>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace tavro {

class AppModelBridge;

class RefreshThrottle {
public:
    // Ten redraws a second.
    static constexpr std::chrono::milliseconds kInterval{100};

    explicit RefreshThrottle(std::function<void()> refresh, TimerFactory makeTimer = {});
    ~RefreshThrottle();
    RefreshThrottle(const RefreshThrottle&) = delete;
    RefreshThrottle& operator=(const RefreshThrottle&) = delete;

    // Timers from here on; a refresh that waited is dropped (the caller
    // refreshes anyway when it follows another model).
    void setTimerFactory(TimerFactory makeTimer);
    // The model changed.
    void request();
    // A waiting refresh runs now: after a change the user made, which must
    // not wait for the interval.
    void flush();
    bool isPending() const { return pending_; }

    // A presenter's throttle under a bridge (nullptr: none, every change
    // refreshes at once): the bridge's timers, and flushed on every change
    // the user makes anywhere. context: the presenter.
    void follow(AppModelBridge* bridge, QObject* context);
    // After a change the user made through the presenter: shown at once,
    // in every view under the same bridge.
    void showUserChange();

private:
    void run();
    void intervalEnded();

    std::function<void()> refresh_;
    TimerFactory makeTimer_;
    std::unique_ptr<SingleShotTimer> timer_;
    bool pending_ = false;
    AppModelBridge* bridge_ = nullptr;
    QMetaObject::Connection userChanges_;
};

} // namespace tavro
