/*
 * Runs DBusNotifications over a private bus where a recording server stands in for the desktop's
 * own. What post sends travels from the client connection through the bus to Notify, which stores
 * its arguments; failures come back through the log callback into errors. Client and server share
 * the test's thread, so the server answers only while the event loop runs, and the tests wait in
 * qWaitFor instead of blocking. Two tests leave the server out: one has a bus without the service,
 * the other no bus.
 */
#include "platform/DBusNotifications.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <memory>
#include <vector>

using namespace tavro;
using tavro::test::PrivateBus;

namespace {

// A notification server that records what it is asked to show.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Fields stand in the order of Notify's arguments, because Notify fills them by position.
    struct Call {
        QString appName;
        uint replacesID;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    std::vector<Call> calls;

public slots:
    uint Notify(const QString& appName, uint replacesID, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.push_back({appName, replacesID, icon, summary, body, actions, hints, timeout});
        // The first notification gets ID 1. 0 is never handed out, since as replacesID it means
        // that nothing is replaced.
        return static_cast<uint>(calls.size());
    }
    // Answered in order after every earlier Notify: the tests' barrier.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        // QtDBus sends the return value first and the reference parameters after it, so the reply
        // reads "fake", "test", "1", "1.2".
        vendor = "test";
        version = "1";
        specVersion = "1.2";
        return "fake";
    }
};

class DBusNotificationsTest : public ::testing::Test {
protected:
    test::TempHome home;
    PrivateBus bus;
    std::vector<std::string> errors;
    DBusNotifications::ErrorLog log = [this](const std::string& e) { errors.push_back(e); };

    // Waits until every earlier call on the connection to the notification
    // service has had its answer: the service answers in order, so a call
    // sent after them is answered last.
    static bool flush(const QDBusConnection& connection)
    {
        // With no service on the bus the answer is an error, which also ends the wait, so this
        // works as a barrier in the test without a server too.
        QDBusPendingCallWatcher ping(connection.asyncCall(
            QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "GetServerInformation")));
        bool done = false;
        QObject::connect(&ping, &QDBusPendingCallWatcher::finished, [&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 5000);
    }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.running());
    }
};

} // namespace

TEST_F(DBusNotificationsTest, PostsEscapedBodyToTheService)
{
    QDBusConnection serverBus = bus.connect("fake-notification-server");
    ASSERT_TRUE(serverBus.isConnected());
    FakeNotificationServer server;
    // The object comes before the name, so whoever finds the service finds the object as well.
    ASSERT_TRUE(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));

    const QDBusConnection client = bus.connect("notifications-client");
    DBusNotifications notifications(client, log);
    EXPECT_TRUE(notifications.requestAuthorization());

    notifications.post("Pixel <8> & Co", "3 photos & 1 video <b>imported</b>.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.calls.empty(); }, 5000));
    const auto& call = server.calls.front();
    EXPECT_EQ(call.appName, "Tavro");
    EXPECT_EQ(call.replacesID, 0u);
    EXPECT_EQ(call.summary, "Pixel <8> & Co");
    // Servers may read the body as markup, so it is escaped; the summary is plain text and arrives
    // as it was given.
    EXPECT_EQ(call.body, "3 photos &amp; 1 video &lt;b&gt;imported&lt;/b&gt;.");
    EXPECT_TRUE(call.actions.isEmpty());
    EXPECT_TRUE(call.hints.isEmpty());
    EXPECT_EQ(call.timeout, -1);

    notifications.post("Pixel", "1 photo imported.");
    ASSERT_TRUE(flush(client));
    EXPECT_EQ(server.calls.size(), 2u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(DBusNotificationsTest, MissingServiceIsLoggedOnceAndNeverFatal)
{
    const QDBusConnection client = bus.connect("lonely-client");
    DBusNotifications notifications(client, log);
    notifications.post("Pixel", "1 photo imported.");
    notifications.post("Pixel", "2 photos imported.");
    ASSERT_TRUE(flush(client));
    // Both posts fail, yet only the first failure is written down. The authorization request below
    // adds no line either.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find("No notification service"), std::string::npos);
    EXPECT_FALSE(notifications.requestAuthorization());
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(DBusNotificationsTest, NoBusAtAllIsLikeNoService)
{
    DBusNotifications notifications(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "no-bus"),
                                    log);
    EXPECT_FALSE(notifications.requestAuthorization());
    notifications.post("Pixel", "1 photo imported.");
    // No flush is needed: without a connection the failure is known before the calls return.
    EXPECT_EQ(errors.size(), 1u);
    // QtDBus keeps a named connection until it is dropped by name.
    QDBusConnection::disconnectFromBus("no-bus");
}

#include "DBusNotificationsTest.moc"
