/*
 * Works out the button's state on each read from the model and the local feedback, storing no
 * derived text. The model's signals pass through refresh_, while a tap or a new device id emits
 * changed() directly.
 */
#include "SyncNowPresenter.h"

#include "state/AppModel.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/ModelLink.h"

#include <QCoreApplication>

namespace tavro {

SyncNowPresenter::SyncNowPresenter(QObject* parent) : QObject(parent) {}

SyncNowPresenter::SyncNowPresenter(AppModel& model, TimerFactory makeTimer, QObject* parent)
    : QObject(parent), makeTimer_(std::move(makeTimer))
{
    attach(&model);
}

void SyncNowPresenter::setBridge(AppModelBridge* bridge)
{
    followBridge(bridge_, bridge, &refresh_, this, [this, bridge](AppModel* model) {
        makeTimer_ = bridge ? bridge->timerFactory() : TimerFactory{};
        attach(model);
    });
}

void SyncNowPresenter::attach(AppModel* model)
{
    // The old connections are cut first, so a replaced model cannot redraw the button and a
    // repeated attach does not double them.
    for (auto& c : connections_)
        disconnect(c);
    connections_.clear();
    model_ = model;
    if (model_)
        for (auto sig : {&AppModel::queuedRequestsChanged, &AppModel::standbyChanged, &AppModel::liveChanged})
            connections_.push_back(connect(model_, sig, this, [this] { refresh_.request(); }));
    emit changed();
}

void SyncNowPresenter::setDeviceID(const QString& id)
{
    if (deviceID_ == id)
        return;
    deviceID_ = id;
    emit changed();
}

bool SyncNowPresenter::enabled() const { return model_ && !model_->isBusy(deviceID_.toStdString()); }

QString SyncNowPresenter::caption() const
{
    // Feedback outranks the model. After that only a queued request has a caption: "Syncing…" for
    // a phone on standby, the check-in text for any other.
    if (feedback_)
        return *feedback_;
    if (!model_)
        return {};
    const std::string id = deviceID_.toStdString();
    if (!model_->queuedRequests().count(id))
        return {};
    if (model_->standby().count(id))
        return QCoreApplication::translate("SyncNowButton", "Syncing\u2026");
    return QCoreApplication::translate("SyncNowButton", "At the phone's next check-in (up to 15 min)");
}

QString SyncNowPresenter::tooltip() const
{
    if (feedback_ || !model_ || !model_->queuedRequests().count(deviceID_.toStdString()))
        return {};
    return QCoreApplication::translate(
        "SyncNowButton", "Turn on \u201cStay connected\u201d in the Android app to make Sync Now instant.");
}

void SyncNowPresenter::tap()
{
    if (!model_)
        return;
    const bool queued = model_->syncNow(deviceID_.toStdString());
    refresh_.showUserChange();
    // A queued request gets its caption from the model, so older feedback would only cover it.
    if (queued)
        feedback_.reset();
    else
        feedback_ = QCoreApplication::translate("SyncNowButton", "Syncing\u2026");
    emit changed();

    // Spent timers are swept on the next tap and not in their own callback, where erasing one
    // would destroy it while it runs.
    std::erase_if(clearTimers_, [](const auto& t) { return !t->isActive(); });
    if (!makeTimer_)
        return;
    auto timer = makeTimer_();
    // Started for queued taps too. Taps at 0 s and 3 s fire at 4 s and 7 s, and each clears
    // whatever feedback is showing then.
    timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(kFeedbackDuration), [this] {
        feedback_.reset();
        emit changed();
    });
    clearTimers_.push_back(std::move(timer));
}

} // namespace tavro
