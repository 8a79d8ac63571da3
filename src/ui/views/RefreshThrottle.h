#pragma once
// Keeps the views' redraws to about one per interval however fast the model
// changes: a sync of small files changes the live state several times per
// file, and views worked out again on each change starve the main thread.
//
// A RefreshThrottle paces one presenter; the RefreshPacer of its bridge
// gives every throttle under it one shared interval, so the refreshes that
// waited land together and a window draws one frame for all of them. A
// throttle that has not refreshed for a whole interval refreshes at once (a
// lone change is not delayed); otherwise its change waits for the end of
// the interval and shows with the others, so the last state of a burst is
// always shown. Without a pacer, or with one without timers, every change
// refreshes at once.

#include "platform/Timer.h"

#include <QMetaObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace tavro {

class AppModelBridge;
class RefreshThrottle;

class RefreshPacer {
public:
    // Ten redraws a second.
    static constexpr std::chrono::milliseconds kInterval{100};

    // makeTimer empty: nothing is paced.
    explicit RefreshPacer(TimerFactory makeTimer = {});
    RefreshPacer(const RefreshPacer&) = delete;
    RefreshPacer& operator=(const RefreshPacer&) = delete;

    bool paces() const { return static_cast<bool>(makeTimer_); }

private:
    friend class RefreshThrottle;
    // Whether a throttle that last refreshed in generation `last` may refresh
    // now; opens an interval when none runs.
    bool mayRefreshNow(std::uint64_t last);
    // A throttle refreshes: the generation it does so in.
    std::uint64_t refreshed();
    void wait(RefreshThrottle* throttle);
    void forget(RefreshThrottle* throttle);
    void intervalEnded();

    TimerFactory makeTimer_;
    std::unique_ptr<SingleShotTimer> timer_;
    // One more at each end of an interval; two between a throttle's refresh
    // and now mean a whole interval passed without one.
    std::uint64_t generation_ = 2;
    bool running_ = false;
    bool refreshedInInterval_ = false;
    std::vector<RefreshThrottle*> waiting_;
    std::vector<RefreshThrottle*> refreshing_;
};

class RefreshThrottle {
public:
    explicit RefreshThrottle(std::function<void()> refresh, std::shared_ptr<RefreshPacer> pacer = {});
    ~RefreshThrottle();
    RefreshThrottle(const RefreshThrottle&) = delete;
    RefreshThrottle& operator=(const RefreshThrottle&) = delete;

    // Paced from here on; a refresh that waited is dropped (the caller
    // refreshes anyway when it follows another model).
    void setPacer(std::shared_ptr<RefreshPacer> pacer);
    // The model changed.
    void request();
    // A waiting refresh runs now: after a change the user made, which must
    // not wait for the interval.
    void flush();
    bool isPending() const { return pending_; }

    // A presenter's throttle under a bridge (nullptr: none, every change
    // refreshes at once): the bridge's pacer, and flushed on every change
    // the user makes anywhere. context: the presenter.
    void follow(AppModelBridge* bridge, QObject* context);
    // After a change the user made through the presenter: shown at once,
    // in every view under the same bridge.
    void showUserChange();

private:
    friend class RefreshPacer;
    void run();

    std::function<void()> refresh_;
    std::shared_ptr<RefreshPacer> pacer_;
    std::uint64_t lastGeneration_ = 0;
    bool pending_ = false;
    AppModelBridge* bridge_ = nullptr;
    QMetaObject::Connection userChanges_;
};

} // namespace tavro
