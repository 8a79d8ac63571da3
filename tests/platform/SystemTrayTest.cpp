// A StatusNotifier tray counts once its watcher has a host to show the icons;
// the watcher is a fake on a private bus. Off X11 there is no XEmbed tray.

#include "platform/SystemTray.h"
#include "support/PrivateBus.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>

using namespace tavro;
using tavro::test::PrivateBus;

namespace {

class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
public:
    std::atomic<bool> host = false;
    bool hostRegistered() const { return host; }
};

TEST(SystemTray, StatusNotifierTrayNeedsWatcherAndHost)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    QDBusConnection app = bus.connect("app");
    EXPECT_FALSE(statusNotifierHostRegistered(app.name())) << "no watcher";

    // On a thread of its own: the check blocks this one while it waits.
    QThread thread;
    thread.start();
    FakeWatcher watcher;
    watcher.moveToThread(&thread);
    QDBusConnection service = bus.connect("watcher");
    ASSERT_TRUE(service.registerObject("/StatusNotifierWatcher", &watcher, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(service.registerService("org.kde.StatusNotifierWatcher"));
    EXPECT_FALSE(statusNotifierHostRegistered(app.name())) << "a watcher, no host yet";
    watcher.host = true;
    EXPECT_TRUE(statusNotifierHostRegistered(app.name()));

    EXPECT_FALSE(statusNotifierHostRegistered(QStringLiteral("never-connected")));
    service.unregisterObject("/StatusNotifierWatcher");
    thread.quit();
    thread.wait();
}

TEST(SystemTray, NoXEmbedTrayOffX11) { EXPECT_FALSE(xembedTrayPresent()); }

} // namespace

#include "SystemTrayTest.moc"
