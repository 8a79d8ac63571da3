// The tray followed while the app runs: a StatusNotifier watcher appearing on
// the bus (a fake one on a private bus) brings icon and popup, its leaving
// brings the panel back as a window; an XEmbed tray is found by the recheck.
// The icon is the same on either scheme and names the status.

#include "ui/shell/TrayHost.h"
#include "UiFixture.h"
#include "platform/StatusNotifierWatch.h"
#include "support/PrivateBus.h"
#include "ui/shell/StatusTray.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/Appearance.h"
#include "ui/views/QmlSetup.h"
#include "ui/views/Symbols.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace tavro;
using namespace tavro::test;

namespace {

class TrayHostTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        ASSERT_TRUE(bus.running());
        AppModelBridge::Environment bridgeEnv;
        bridgeEnv.makeTimer = timers.factory();
        bridge = std::make_unique<AppModelBridge>(*model, std::move(bridgeEnv));
        prepareEngine(engine);
        TrayHost::Environment env;
        env.busName = bus.connect("app").name();
        env.hasStatusNotifierHost = [this] { return hostOnBus; };
        env.hasXEmbedTray = [this] { return xembedTray; };
        env.makeTimer = timers.factory();
        host = std::make_unique<TrayHost>(env);
        tray = std::make_unique<StatusTray>(*bridge, engine, host->available());
        QObject::connect(host.get(), &TrayHost::availableChanged, tray.get(), &StatusTray::setTrayShown);
    }
    void TearDown() override
    {
        tray.reset();
        host.reset();
    }

    bool popup() const { return tray->panel()->property("popup").toBool(); }
    bool panelShown() const { return tray->panel()->isVisible(); }

    PrivateBus bus;
    bool hostOnBus = false;
    bool xembedTray = false;
    std::unique_ptr<AppModelBridge> bridge;
    QQmlEngine engine;
    std::unique_ptr<TrayHost> host;
    std::unique_ptr<StatusTray> tray;
};

TEST_F(TrayHostTest, WatcherComingAndGoingSwitchesTheMode)
{
    ASSERT_TRUE(tray->panel());
    EXPECT_FALSE(tray->hasTrayIcon());
    EXPECT_FALSE(popup());

    // The desktop's panel starts after the app: first the watcher, then the
    // host that shows the icons.
    QDBusConnection watcher = bus.connect("watcher");
    ASSERT_TRUE(watcher.registerService(StatusNotifierWatch::kWatcherName));
    QTest::qWait(100);
    EXPECT_FALSE(tray->hasTrayIcon());
    hostOnBus = true;
    ASSERT_TRUE(watcher.send(QDBusMessage::createSignal("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                                        "StatusNotifierHostRegistered")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->hasTrayIcon(); }, 5000));
    EXPECT_TRUE(popup());
    EXPECT_FALSE(panelShown()) << "the panel now opens from the icon";

    // ...and goes away: the panel is a window again, shown so the app stays reachable.
    hostOnBus = false;
    ASSERT_TRUE(watcher.unregisterService(StatusNotifierWatch::kWatcherName));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray->hasTrayIcon(); }, 5000));
    EXPECT_FALSE(popup());
    EXPECT_TRUE(panelShown());
}

TEST_F(TrayHostTest, TrayWithoutBusNameIsFoundByTheRecheck)
{
    ASSERT_FALSE(timers.made.empty());
    FakeTimer* recheck = timers.made.back();
    EXPECT_TRUE(recheck->isActive());
    EXPECT_EQ(recheck->delay(), TrayHost::kRecheck);
    xembedTray = true;
    QTest::qWait(20);
    EXPECT_FALSE(tray->hasTrayIcon());
    recheck->fire();
    EXPECT_TRUE(tray->hasTrayIcon());
    EXPECT_TRUE(recheck->isActive()) << "and keeps looking";
    xembedTray = false;
    recheck->fire();
    EXPECT_FALSE(tray->hasTrayIcon());
}

TEST_F(TrayHostTest, OnlyATrayOfTheFirstIconsKindCounts)
{
    FakeTimer* recheck = timers.made.back();
    hostOnBus = true;
    recheck->fire();
    ASSERT_TRUE(tray->hasTrayIcon());
    EXPECT_EQ(host->kind(), TrayHost::Kind::statusNotifier);

    // The StatusNotifier panel is replaced by an XEmbed one: Qt would still
    // send its icon over D-Bus, where nobody shows it.
    hostOnBus = false;
    xembedTray = true;
    recheck->fire();
    EXPECT_FALSE(tray->hasTrayIcon());
    EXPECT_TRUE(panelShown());
    hostOnBus = true;
    recheck->fire();
    EXPECT_TRUE(tray->hasTrayIcon());
}

// The panel under the icon need not follow the app's scheme: the icon is the
// same on either (it has contrast of its own, TrayIconTest) and names the status.
TEST_F(TrayHostTest, IconIsTheSameOnEitherSchemeAndNamesTheStatus)
{
    xembedTray = true;
    timers.made.back()->fire();
    ASSERT_TRUE(tray->hasTrayIcon());
    Appearance& appearance = Appearance::of(engine);
    const auto shown = [&] { return tray->icon().pixmap(QSize(22, 22)).toImage(); };
    appearance.setDark(false);
    const QImage light = shown();
    appearance.setDark(true);
    EXPECT_EQ(shown(), light);
    EXPECT_EQ(light.convertToFormat(QImage::Format_ARGB32_Premultiplied), renderTrayIcon(SyncStatus::notPaired, 22));

    EXPECT_EQ(tray->toolTip(), QString::fromUtf8("Tavro \u2014 No phone connected"));
    model->didPair(device("p1", "Pixel"));
    model->sessionStarted("p1");
    model->uploadBegan("p1", "h", "a.jpg", 10, 0);
    EXPECT_EQ(tray->toolTip(), QString::fromUtf8("Tavro \u2014 Syncing\u2026"));
    EXPECT_EQ(tray->icon().pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              renderTrayIcon(SyncStatus::syncing, 22));
}

} // namespace
