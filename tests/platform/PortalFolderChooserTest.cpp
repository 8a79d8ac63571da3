// The desktop's folder chooser through the portal, against a fake portal on a
// private bus: what it is asked (a folder, one, starting where the folder
// is), and what its answer becomes: a local folder chosen, else nothing.
// Without a portal, or with one that has no chooser, the caller is told to
// show its own.

#include "platform/PortalFolderChooser.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <vector>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

// The QDBusContext base gives the slot the incoming message and a way to answer it with an error.
// The class info sets the interface name under which the exported slot appears on the bus.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    struct Call {
        QString parentWindow, title;
        QVariantMap options;
    };
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    std::vector<Call> calls;
    // Sent as the first argument of the Response signal. The cases below expect a folder for 0 and
    // "cancelled" for 1 and 2.
    uint response = 0;
    QStringList uris;
    // Set: OpenFile fails as a portal without a chooser backend does.
    bool noChooser = false;

public slots:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options)
    {
        // Recorded before the noChooser check, so a refused call is counted as well.
        calls.push_back({parentWindow, title, options});
        if (noChooser) {
            // Sending the error also tells QtDBus that the reply is dealt with, so the empty path
            // returned next is not sent as a second one.
            sendErrorReply(QDBusError::UnknownInterface, "No such interface");
            return {};
        }
        // The request's path as the portal makes it: the caller's name and its token.
        QString sender = message().service().mid(1).replace('.', '_');
        // A caller ":1.7" with the token "abc" gets a path ending in "request/1_7/abc": the colon
        // is dropped and dots become underscores, since an object path may hold neither.
        const QString path =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
        // The user answers once the call has returned.
        QTimer::singleShot(0, this, [this, path] {
            // The path is captured by copy because the slot has returned by now, while response
            // and uris are read through this when the timer fires.
            auto signal = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            signal << response << QVariantMap{{"uris", uris}};
            bus_.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection bus_;
};

class PortalFolderChooserTest : public ::testing::Test {
protected:
    TempHome home;
    PrivateBus bus;
    const fs::path start = home.root() / "Pictures";
    // A placeholder, as QDBusConnection has no default constructor. runPortal replaces it with a
    // real connection.
    QDBusConnection service = QDBusConnection(QString());
    // Declared after the bus and the connection, so it is destroyed before them.
    std::unique_ptr<FakePortal> portal;

    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.running());
        // The tests hand a chooser only this connection name, so the connection has to be made
        // before the first ask.
        ASSERT_TRUE(bus.connect("chooser-client").isConnected());
        fs::create_directories(start / "Galaxy");
        writeText(start / "notes.txt", "x");
    }
    void runPortal()
    {
        service = bus.connect("portal");
        portal = std::make_unique<FakePortal>(service);
        // The object goes on the connection before the name is claimed, so a client that sees the
        // name can already call OpenFile.
        ASSERT_TRUE(
            service.registerObject("/org/freedesktop/portal/desktop", portal.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.portal.Desktop"));
    }
    static QString url(const fs::path& path)
    {
        return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
    }

    // Asks, and waits for the one answer: "chosen <folder>", "cancelled" or "unavailable".
    QString ask(PortalFolderChooser& chooser)
    {
        QString answer;
        // The handlers are connected before choose, so an answer given during that call is not
        // missed. They write to a local of this function and stay connected, so each chooser is
        // asked once and then dropped.
        QObject::connect(&chooser, &PortalFolderChooser::chosen, [&](const QString& f) { answer = "chosen " + f; });
        QObject::connect(&chooser, &PortalFolderChooser::cancelled, [&] { answer = "cancelled"; });
        QObject::connect(&chooser, &PortalFolderChooser::unavailable, [&] { answer = "unavailable"; });
        chooser.choose("Choose a Folder", QString::fromStdString(start.string()), "x11:2a00007");
        // Waiting this way runs the event loop, which the fake portal on this same thread needs to
        // receive the call and fire its timer. After five seconds without an answer the empty
        // string is returned and the caller's comparison fails too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !answer.isEmpty(); }, 5000));
        EXPECT_FALSE(chooser.isOpen());
        return answer;
    }
};

TEST_F(PortalFolderChooserTest, TheAnswerIsALocalFolderOrNothing)
{
    runPortal();
    const struct {
        const char* what;
        uint response;
        QStringList uris;
        QString answer;
    } cases[] = {
        {"a folder chosen",
         0,
         {url(start / "Galaxy")},
         "chosen " + QString::fromStdString((start / "Galaxy").string())},
        {"cancelled", 1, {}, "cancelled"},
        {"ended another way", 2, {}, "cancelled"},
        {"a file, from a portal that ignores directory", 0, {url(start / "notes.txt")}, "cancelled"},
        {"not a local folder", 0, {"https://example.org/photos"}, "cancelled"},
        {"nothing in the answer", 0, {}, "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the count of one below covers this case alone.
        portal->calls.clear();
        portal->response = c.response;
        portal->uris = c.uris;
        PortalFolderChooser chooser({"chooser-client", std::chrono::seconds(5)});
        EXPECT_EQ(ask(chooser).toStdString(), c.answer.toStdString());
        // An assertion that ends the test, because front() on an empty vector is undefined.
        ASSERT_EQ(portal->calls.size(), 1u);
        const auto& call = portal->calls.front();
        EXPECT_EQ(call.title, "Choose a Folder");
        EXPECT_EQ(call.parentWindow, "x11:2a00007");
        EXPECT_TRUE(call.options.value("directory").toBool());
        // A missing option also reads as false here, so leaving "multiple" out passes as well as
        // sending false.
        EXPECT_FALSE(call.options.value("multiple").toBool());
        EXPECT_TRUE(call.options.value("modal").toBool());
        // The portal takes the starting folder as bytes in the file system's encoding with a
        // closing NUL, so the expected value adds that byte explicitly.
        EXPECT_EQ(call.options.value("current_folder").toByteArray(),
                  QFile::encodeName(QString::fromStdString(start.string())) + QByteArray(1, '\0'));
    }
}

TEST_F(PortalFolderChooserTest, WithoutAChooserTheCallerShowsItsOwn)
{
    // This ask has to come before runPortal, while nobody owns the portal's name.
    PortalFolderChooser chooser({"chooser-client", std::chrono::seconds(5)});
    EXPECT_EQ(ask(chooser), "unavailable") << "no portal on the bus";
    runPortal();
    portal->noChooser = true;
    PortalFolderChooser again({"chooser-client", std::chrono::seconds(5)});
    EXPECT_EQ(ask(again), "unavailable") << "a portal without a chooser";
    // The fake portal is still running here, so the answer can only come from the connection name
    // that was never set up.
    PortalFolderChooser noBus({"no-such-connection", std::chrono::seconds(5)});
    EXPECT_EQ(ask(noBus), "unavailable") << "no bus at all";
}

} // namespace

#include "PortalFolderChooserTest.moc"
