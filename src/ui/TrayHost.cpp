/*
 * Tracks whether the desktop can show tray icons and emits availableChanged only when the answer
 * flips. The constructor takes a first reading without a signal; after that, D-Bus notices and the
 * timer all lead to recheck, which compares a fresh reading with available_.
 */
#include "TrayHost.h"

#include "platform/SystemTray.h"

#include <QDBusServiceWatcher>

namespace tavro {

TrayHost::TrayHost(Environment env, QObject* parent) : QObject(parent), env_(std::move(env))
{
    // A test supplied by the caller wins; the default accepts either a StatusNotifier host on the
    // bus or an XEmbed tray.
    if (!env_.isAvailable)
        env_.isAvailable = [bus = env_.bus] { return statusNotifierHostRegistered(bus) || xembedTrayPresent(); };
    timer_ = env_.makeTimer();
    available_ = env_.isAvailable();
    if (env_.bus.isConnected()) {
        watcher_ = std::make_unique<QDBusServiceWatcher>(
            QString::fromLatin1(kWatcherName), env_.bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
        connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, &TrayHost::recheck);
        connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, &TrayHost::recheck);
        // The watcher often comes up before the panel that shows the icons.
        env_.bus.connect(QString::fromLatin1(kWatcherName), QStringLiteral("/StatusNotifierWatcher"),
                         QStringLiteral("org.kde.StatusNotifierWatcher"),
                         QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(recheck()));
    }
    timer_->start(kRecheck, [this] { recheck(); });
}

TrayHost::~TrayHost() = default;

void TrayHost::recheck()
{
    // Started again before the early return below, so the polling goes on even when nothing has
    // changed.
    timer_->start(kRecheck, [this] { recheck(); });
    const bool now = env_.isAvailable();
    if (now == available_)
        return;
    available_ = now;
    emit availableChanged(available_);
}

} // namespace tavro
