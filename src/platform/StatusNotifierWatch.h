#pragma once
// Tells when to look for a StatusNotifier tray again: its watcher
// ("org.kde.StatusNotifierWatcher") came onto the session bus or left it, or
// announced a host that shows the icons (the watcher often comes up before
// the panel that shows them). Without a bus it never tells. Main thread only.

#include <QObject>
#include <QString>

#include <memory>

class QDBusServiceWatcher;

namespace tavro {

class StatusNotifierWatch : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

    // busName: the name of a QDBusConnection already made; empty: the session bus.
    explicit StatusNotifierWatch(const QString& busName = {}, QObject* parent = nullptr);
    ~StatusNotifierWatch() override;

signals:
    void changed();

private slots:
    void hostAnnounced() { emit changed(); }

private:
    std::unique_ptr<QDBusServiceWatcher> watcher_;
};

} // namespace tavro
