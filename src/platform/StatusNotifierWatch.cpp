/*
 * Listens on D-Bus for the tray watcher's name coming or going and for its signal that a host
 * registered, and turns all three into changed(). The signal carries no state, so a receiver has
 * to query the tray itself.
 */
#include "StatusNotifierWatch.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

namespace tavro {

StatusNotifierWatch::StatusNotifierWatch(const QString& busName, QObject* parent) : QObject(parent)
{
    QDBusConnection bus = busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(busName);
    // watcher_ stays null and nothing is connected, so changed() never comes.
    if (!bus.isConnected())
        return;
    const QString name = QString::fromLatin1(kWatcherName);
    watcher_ = std::make_unique<QDBusServiceWatcher>(
        name, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierWatch::changed);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, &StatusNotifierWatch::changed);
    bus.connect(name, QStringLiteral("/StatusNotifierWatcher"), name, QStringLiteral("StatusNotifierHostRegistered"),
                this, SLOT(hostAnnounced()));
}

StatusNotifierWatch::~StatusNotifierWatch() = default;

} // namespace tavro
