// Showing a file in the file manager: only the file-manager service's answer
// counts as shown. With no service on the bus (no file manager runs), an
// error, or no answer in time, the containing folder is opened instead; the
// call never waits for the answer.

#include "platform/Desktop.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStandardPaths>
#include <QTest>

#include <vector>

using namespace tavro;
using tavro::test::PrivateBus;
namespace fs = std::filesystem;

namespace {

enum class Answer { shown, error, silent };

// QDBusContext gives the slot hold of the call it is answering, which the error and the withheld
// reply need. Without either, returning from the slot sends the empty reply that counts as shown.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    Answer answer = Answer::shown;
    std::vector<QStringList> shown;

public slots:
    void ShowItems(const QStringList& uris, const QString& /*startupId*/)
    {
        // Noted before the answer is chosen, so a test can see that the request arrived even when
        // no reply follows.
        shown.push_back(uris);
        if (answer == Answer::error)
            sendErrorReply(QDBusError::Failed, "Cannot show it");
        else if (answer == Answer::silent)
            setDelayedReply(true); // and never answers
    }
};

class RevealTest : public ::testing::Test {
protected:
    test::TempHome home;
    PrivateBus bus;
    // QDBusConnection has no default constructor; SetUp puts the working connection here.
    QDBusConnection client = QDBusConnection(QString());
    std::vector<fs::path> opened;
    // The # would begin a fragment in a URL, so it has to reach the file manager as %23. Uses
    // home, which must be declared above it.
    const fs::path file = home.root() / "Pictures" / "Pixel 8" / "a b#1.jpg";

    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.running());
        client = bus.connect("reveal-client");
        ASSERT_TRUE(client.isConnected());
    }

    RevealOptions options(std::chrono::milliseconds timeout = std::chrono::seconds(2))
    {
        // The name is the one SetUp gave its connection. The last field takes the place of opening
        // a folder and only notes which one was asked for.
        return {"reveal-client", timeout, [this](const fs::path& folder) { opened.push_back(folder); }};
    }

    // Every answer the service sent before this call has been handled.
    bool flush(const QString& service)
    {
        // QtDBus answers Ping itself, so the fake needs no slot for it.
        QDBusPendingCallWatcher ping(
            client.asyncCall(QDBusMessage::createMethodCall(service, "/", "org.freedesktop.DBus.Peer", "Ping")));
        bool done = false;
        QObject::connect(&ping, &QDBusPendingCallWatcher::finished, [&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 5000);
    }
};

TEST_F(RevealTest, WithoutAFileManagerTheFolderOpens)
{
    revealFileOn(file, options());
    EXPECT_TRUE(opened.empty()) << "the call returns before the bus answers";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 5000));
    // Comparing the whole list also shows that the folder was opened once, not twice.
    EXPECT_EQ(opened, std::vector<fs::path>{file.parent_path()});
}

TEST_F(RevealTest, TheFolderOpensOnlyWhenTheFileManagerDidNotShowTheFile)
{
    const struct {
        const char* what;
        Answer answer;
        bool folderOpens;
    } cases[] = {
        {"shown", Answer::shown, false},
        {"an error", Answer::error, true},
        {"no answer in time", Answer::silent, true},
    };
    QDBusConnection service = bus.connect("file-manager");
    FakeFileManager manager;
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture and one fake, so what the last case left must go before the
        // next call.
        opened.clear();
        manager.shown.clear();
        manager.answer = c.answer;
        // The silent case has to run into this timeout before the folder opens; 200 ms keeps that
        // well inside the 5 seconds waited below.
        revealFileOn(file, options(std::chrono::milliseconds(200)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.empty(); }, 5000));
        EXPECT_EQ(manager.shown.front(),
                  QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()});
        if (c.folderOpens) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 5000));
            EXPECT_EQ(opened, std::vector<fs::path>{file.parent_path()});
        } else {
            // Here nothing should happen, so there is no event to wait for. The ping was sent
            // after ShowItems, and its answer means the earlier one has come in; only then does an
            // empty list prove anything.
            ASSERT_TRUE(flush("org.freedesktop.FileManager1"));
            QCoreApplication::processEvents();
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST_F(RevealTest, WithoutABusTheFolderOpensAtOnce)
{
    const auto none = QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "no-bus");
    revealFileOn(file, {"no-bus", std::chrono::seconds(2), [this](const fs::path& f) { opened.push_back(f); }});
    // Checked without running the event loop, so the folder must have been opened inside the call
    // itself.
    EXPECT_EQ(opened, std::vector<fs::path>{file.parent_path()});
    QDBusConnection::disconnectFromBus("no-bus");
}

} // namespace

#include "DesktopRevealTest.moc"
