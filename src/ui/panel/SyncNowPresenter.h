#pragma once
// The Sync Now button of one phone: whether it can be pressed, the caption
// beside it, and the short "Syncing…" feedback after a tap.

#include "platform/Timer.h"
#include "ui/views/RefreshThrottle.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class AppModel;
class AppModelBridge;

class SyncNowPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY changed)
    Q_PROPERTY(QString deviceID READ deviceID WRITE setDeviceID NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
public:
    static constexpr auto kFeedbackDuration = std::chrono::seconds(4);

    explicit SyncNowPresenter(QObject* parent = nullptr);
    SyncNowPresenter(AppModel& model, TimerFactory makeTimer, QObject* parent = nullptr);

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);
    QString deviceID() const { return deviceID_; }
    void setDeviceID(const QString& id);

    bool enabled() const;
    QString caption() const;
    QString tooltip() const;

    Q_INVOKABLE void tap();

signals:
    void changed();

private:
    void attach(AppModel* model);

    AppModelBridge* bridge_ = nullptr;
    AppModel* model_ = nullptr;
    TimerFactory makeTimer_;
    QString deviceID_;
    std::optional<QString> feedback_;
    // One per tap, as each tap clears the feedback 4 s later on its own.
    std::vector<std::unique_ptr<SingleShotTimer>> clearTimers_;
    std::vector<QMetaObject::Connection> connections_;
    // Under a bridge, the model's changes redraw the button at most every interval.
    RefreshThrottle refresh_{[this] { emit changed(); }};
};

} // namespace tavro
