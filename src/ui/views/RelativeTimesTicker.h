#pragma once
// Keeps a page's relative times ("Last sync 5 minutes ago", "Today") true
// while the page is shown: it ticks at once when the page is shown (the time
// moved on while it was hidden) and then every kInterval until it is hidden.
// The page works its texts out again on each tick.
//
//   RelativeTimesTicker { bridge: root.bridge; running: root.visible; onTick: presenter.refresh() }
//
// The timers come from the bridge, so a test fires them by hand.

#include "platform/Timer.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace tavro {

class AppModelBridge;

class RelativeTimesTicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
public:
    // A text turns when its event is a whole minute older, which is no
    // moment of the clock's own: ticking well within the minute lets "Just
    // now" give way at most this late. Texts that did not change draw nothing.
    static constexpr std::chrono::seconds kInterval{10};

    explicit RelativeTimesTicker(QObject* parent = nullptr);
    ~RelativeTimesTicker() override;

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);
    bool running() const { return running_; }
    // Turned on: ticks at once, then every minute; off: no more ticks.
    void setRunning(bool running);

signals:
    void bridgeChanged();
    void runningChanged();
    void tick();

private:
    void restart();
    void scheduleNext();

    QPointer<AppModelBridge> bridge_;
    bool running_ = false;
    std::unique_ptr<SingleShotTimer> timer_;
};

} // namespace tavro
