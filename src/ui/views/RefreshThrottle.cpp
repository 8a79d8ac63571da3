/*
 * Decides for each change whether a refresh runs now or joins the queue for the end of the shared
 * interval. A throttle's request asks the pacer, which compares generations and either allows it
 * or takes the throttle into waiting_. When the timer fires, the pacer runs all that waited and
 * opens the next interval.
 */
#include "RefreshThrottle.h"

#include "AppModelBridge.h"

#include <algorithm>

namespace tavro {

RefreshPacer::RefreshPacer(TimerFactory makeTimer) : makeTimer_(std::move(makeTimer)) {}

bool RefreshPacer::mayRefreshNow(std::uint64_t last)
{
    if (!running_) {
        // After a quiet interval everyone may show the change at once.
        running_ = true;
        // Two more lets every throttle pass the test below, even one that refreshed in the latest
        // generation.
        generation_ += 2;
        refreshedInInterval_ = false;
        if (!timer_)
            timer_ = makeTimer_();
        timer_->start(kInterval, [this] { intervalEnded(); });
        return true;
    }
    // A throttle that refreshed in generation 4 waits during 4 and 5, and may refresh at once in
    // 6.
    return last + 2 <= generation_;
}

std::uint64_t RefreshPacer::refreshed()
{
    refreshedInInterval_ = true;
    return generation_;
}

void RefreshPacer::wait(RefreshThrottle* throttle) { waiting_.push_back(throttle); }

void RefreshPacer::forget(RefreshThrottle* throttle)
{
    // The entry is blanked, not erased, because intervalEnded may be walking this vector by index.
    std::erase(waiting_, throttle);
    // One being refreshed right now may go with the refresh of another.
    std::replace(refreshing_.begin(), refreshing_.end(), throttle, static_cast<RefreshThrottle*>(nullptr));
}

void RefreshPacer::intervalEnded()
{
    // An interval with no refresh ends the pacing until the next change.
    if (waiting_.empty() && !refreshedInInterval_) {
        running_ = false;
        return;
    }
    ++generation_;
    refreshedInInterval_ = false;
    // The next interval opens before the refreshes, so a change they cause waits like any other.
    timer_->start(kInterval, [this] { intervalEnded(); });
    refreshing_ = std::move(waiting_);
    waiting_.clear();
    for (std::size_t i = 0; i < refreshing_.size(); ++i)
        if (RefreshThrottle* t = refreshing_[i])
            t->run();
    refreshing_.clear();
}

RefreshThrottle::RefreshThrottle(std::function<void()> refresh, std::shared_ptr<RefreshPacer> pacer)
    : refresh_(std::move(refresh)), pacer_(std::move(pacer))
{
}

RefreshThrottle::~RefreshThrottle()
{
    QObject::disconnect(userChanges_);
    if (pacer_)
        pacer_->forget(this);
}

void RefreshThrottle::setPacer(std::shared_ptr<RefreshPacer> pacer)
{
    if (pacer_)
        pacer_->forget(this);
    // Generations of different pacers do not compare; 0 lets the first request pass under the new
    // one.
    pacer_ = std::move(pacer);
    pending_ = false;
    lastGeneration_ = 0;
}

void RefreshThrottle::request()
{
    if (!pacer_ || !pacer_->paces()) {
        refresh_();
        return;
    }
    if (pending_)
        return;
    if (pacer_->mayRefreshNow(lastGeneration_)) {
        run();
        return;
    }
    pending_ = true;
    pacer_->wait(this);
}

void RefreshThrottle::flush()
{
    if (!pending_)
        return;
    // Taken off the queue first, or the end of the interval would run it a second time.
    pacer_->forget(this);
    run();
}

void RefreshThrottle::run()
{
    // The state is settled before the callback, so a request made inside refresh_ is queued
    // instead of lost or run recursively.
    pending_ = false;
    lastGeneration_ = pacer_->refreshed();
    refresh_();
}

void RefreshThrottle::follow(AppModelBridge* bridge, QObject* context)
{
    QObject::disconnect(userChanges_);
    bridge_ = bridge;
    setPacer(bridge ? bridge->refreshPacer() : nullptr);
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

} // namespace tavro
