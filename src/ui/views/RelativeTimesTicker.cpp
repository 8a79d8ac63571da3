/*
 * Emits tick while running, re-arming a single-shot timer after each one. Changing the bridge or
 * the running flag goes through restart, which cancels the old timer and ticks at once if running.
 */
#include "RelativeTimesTicker.h"

#include "AppModelBridge.h"

namespace tavro {

RelativeTimesTicker::RelativeTimesTicker(QObject* parent) : QObject(parent) {}

RelativeTimesTicker::~RelativeTimesTicker() = default;

void RelativeTimesTicker::setBridge(AppModelBridge* bridge)
{
    if (bridge_ == bridge)
        return;
    bridge_ = bridge;
    // The timer comes from the bridge's factory.
    timer_.reset();
    restart();
    emit bridgeChanged();
}

void RelativeTimesTicker::setRunning(bool running)
{
    if (running_ == running)
        return;
    running_ = running;
    restart();
    emit runningChanged();
}

void RelativeTimesTicker::restart()
{
    if (timer_)
        timer_->cancel();
    if (!running_)
        return;
    emit tick();
    scheduleNext();
}

void RelativeTimesTicker::scheduleNext()
{
    if (!timer_ && bridge_ && bridge_->timerFactory())
        timer_ = bridge_->timerFactory()();
    // Without a bridge or a timer factory, the tick from restart is the only one.
    if (!timer_)
        return;
    timer_->start(kInterval, [this] {
        emit tick();
        scheduleNext();
    });
}

} // namespace tavro
