/*
 * Limits how often a refresh callback runs, using a single-shot timer and one pending flag.
 * request() runs it at once when no interval is open, else sets the flag, which the interval's end
 * or flush() turns into one run.
 */
#include "RefreshThrottle.h"

#include "AppModelBridge.h"

namespace tavro {

RefreshThrottle::RefreshThrottle(std::function<void()> refresh, TimerFactory makeTimer)
    : refresh_(std::move(refresh)), makeTimer_(std::move(makeTimer))
{
}

// The connection's lambda captures this, while its context object may live longer.
RefreshThrottle::~RefreshThrottle() { QObject::disconnect(userChanges_); }

void RefreshThrottle::follow(AppModelBridge* bridge, QObject* context)
{
    QObject::disconnect(userChanges_);
    bridge_ = bridge;
    setTimerFactory(bridge ? bridge->refreshTimerFactory() : TimerFactory{});
    if (bridge)
        userChanges_ = QObject::connect(bridge, &AppModelBridge::userChangeMade, context, [this] { flush(); });
}

void RefreshThrottle::showUserChange()
{
    if (bridge_)
        bridge_->showUserChange();
    else
        flush();
}

void RefreshThrottle::setTimerFactory(TimerFactory makeTimer)
{
    timer_.reset();
    pending_ = false;
    makeTimer_ = std::move(makeTimer);
}

// Requests at 0, 30 and 60 ms refresh at 0 and once more at about 100 ms.
void RefreshThrottle::request()
{
    if (!makeTimer_) {
        refresh_();
        return;
    }
    if (timer_ && timer_->isActive()) {
        pending_ = true;
        return;
    }
    run();
}

void RefreshThrottle::flush()
{
    if (pending_)
        run();
}

void RefreshThrottle::run()
{
    // Cleared first, so a request made during refresh_() stays pending.
    pending_ = false;
    if (!timer_)
        timer_ = makeTimer_();
    // The interval opens before the refresh, so a change the refresh itself
    // causes waits like any other.
    timer_->start(kInterval, [this] { intervalEnded(); });
    refresh_();
}

void RefreshThrottle::intervalEnded()
{
    if (pending_)
        run();
}

} // namespace tavro
