// The dark scheme follows the desktop: the settings portal's colour-scheme
// when a portal answers (read at start, then followed), else the lightness of
// the application palette. The portal is a fake on a private bus.

#include "ui/shell/DesktopScheme.h"
#include "support/PrivateBus.h"
#include "ui/views/Appearance.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QTest>

using namespace tavro;
using tavro::test::PrivateBus;

namespace {

// The tests run DesktopScheme against a fake portal on a private bus and check the darkness it
// sets on the fixture's Appearance. FakePortal answers the first read, while later changes are
// signals that the fixture sends by hand over the same server connection. Replies and signals
// arrive through the event loop, so the tests wait for them instead of checking at once. In the
// scheme values, 1 is dark, 2 is light and 0 leaves the choice to the palette. That palette
// belongs to the whole process, so the fixture saves and restores it.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
    int reads = 0;

public slots:
    // Exported as a slot, so its C++ name is also the D-Bus method name. Each call is counted
    // before its arguments are looked at, so a read of another key would show in the count too.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        ++reads;
        if (nameSpace != "org.freedesktop.appearance" || key != "color-scheme")
            return QDBusVariant(QVariant());
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

QPalette paletteWithWindow(const QColor& window)
{
    QPalette p = QGuiApplication::palette();
    p.setColor(QPalette::Window, window);
    return p;
}

class DesktopSchemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.running());
        saved = QGuiApplication::palette();
    }
    void TearDown() override { QGuiApplication::setPalette(saved); }

    // The value is set first and the object registered before the service name, so whoever sees
    // the name on the bus finds a portal ready to answer. A failed ASSERT here ends only this
    // helper, not the calling test.
    void startPortal(uint scheme)
    {
        portal.scheme = scheme;
        server = bus.connect("portal");
        ASSERT_TRUE(server.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService("org.freedesktop.portal.Desktop"));
    }
    // Sends the signal only: portal.scheme keeps its old value for later reads. The value is
    // wrapped in one variant here, not in two as in the reply to Read.
    void change(const QString& nameSpace, const QString& key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.Settings", "SettingChanged");
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(server.send(signal));
    }

    // Declared first and so destroyed last, after the portal and the connection that use it.
    PrivateBus bus;
    FakePortal portal;
    // An unconnected placeholder until startPortal assigns the real connection, as QDBusConnection
    // has no default constructor.
    QDBusConnection server{QString()};
    Appearance appearance;
    QPalette saved;
};

TEST_F(DesktopSchemeTest, PortalPreferenceIsReadAndFollowed)
{
    // A light palette, so that dark can only come from the portal.
    QGuiApplication::setPalette(paletteWithWindow(Qt::white));
    startPortal(1);
    DesktopScheme scheme(appearance, bus.connect("app").name());
    EXPECT_TRUE(QTest::qWaitFor([&] { return appearance.dark(); }, 5000));
    EXPECT_EQ(portal.reads, 1);

    change("org.freedesktop.appearance", "color-scheme", 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !appearance.dark(); }, 5000));
    // Other settings change nothing.
    change("org.freedesktop.appearance", "accent-color", 1);
    change("org.gnome.desktop.interface", "color-scheme", 1);
    change("org.freedesktop.appearance", "color-scheme", 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return appearance.dark(); }, 5000));
}

TEST_F(DesktopSchemeTest, PortalOutranksThePalette)
{
    QGuiApplication::setPalette(paletteWithWindow(QColor("#202020")));
    startPortal(2);
    DesktopScheme scheme(appearance, bus.connect("app").name());
    // Light alone could hold before the portal has been asked, so the read is waited for as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.reads == 1 && !appearance.dark(); }, 5000));
    QTest::qWait(50);
    EXPECT_FALSE(appearance.dark());
}

TEST_F(DesktopSchemeTest, NoPreferenceOrNoPortalFollowsThePalette)
{
    QGuiApplication::setPalette(paletteWithWindow(QColor("#2a2a2e")));
    {
        // No portal on the bus.
        DesktopScheme scheme(appearance, bus.connect("app").name());
        // Checked without waiting: the palette must have been applied by the time the constructor
        // returns.
        EXPECT_TRUE(appearance.dark());
        QGuiApplication::setPalette(paletteWithWindow(QColor("#efefef")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !appearance.dark(); }, 2000));
    }
    startPortal(0);
    QGuiApplication::setPalette(paletteWithWindow(QColor("#2a2a2e")));
    DesktopScheme scheme(appearance, bus.connect("app2").name());
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.reads == 1; }, 5000));
    // The count rises when the portal is asked, before its answer has reached the scheme; the
    // pause gives the answer time to arrive and be acted on.
    QTest::qWait(50);
    EXPECT_TRUE(appearance.dark());
}

TEST_F(DesktopSchemeTest, NoBusAtAllFollowsThePalette)
{
    QGuiApplication::setPalette(paletteWithWindow(QColor("#111111")));
    DesktopScheme scheme(appearance, QStringLiteral("never-connected"));
    EXPECT_TRUE(appearance.dark());
}

} // namespace

#include "DesktopSchemeTest.moc"
