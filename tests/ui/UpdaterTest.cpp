// The updater against a feed served on loopback.

#include "ui/shell/Updater.h"
#include "platform/UserDefaults.h"
#include "support/FakeTimer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace tavro;
using namespace tavro::test;

namespace {

// Answers every request with one fixed HTTP response and counts the requests.
class FeedServer : public QObject {
public:
    // The status goes into the response line as given, so it needs both the code and its phrase,
    // as in "404 Not Found".
    explicit FeedServer(QByteArray body, QByteArray status = "200 OK")
        : body_(std::move(body)), status_(std::move(status))
    {
        // Port 0 lets the system pick a free port, which url() reads back afterwards. EXPECT is
        // used because gtest's ASSERT macros return from the function and so cannot stand in a
        // constructor.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces: they are gathered until the blank line that
                    // ends the headers. The buffer belongs to the server, not the socket, so
                    // requests are expected one after another.
                    request_ += socket->readAll();
                    if (!request_.contains("\r\n\r\n"))
                        return;
                    // Emptied before the answer, or the old blank line would make the first bytes
                    // of the next request look complete.
                    request_.clear();
                    ++requests;
                    socket->write("HTTP/1.1 " + status_ + "\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
                    // Closes only after the bytes still waiting have been written; the
                    // disconnected signal then deletes the socket.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/appcast.json").arg(server_.serverPort())); }
    int requests = 0;

private:
    QTcpServer server_;
    QByteArray body_;
    QByteArray status_;
    QByteArray request_;
};

class UpdaterTest : public ::testing::Test {
protected:
    // The defaults stand for an installed 1.2.0 (34), the version the feeds below are measured
    // against. Updaters made in one test share its timers and its settings object.
    std::unique_ptr<Updater> make(const QUrl& feed, QString version = "1.2.0", QString build = "34")
    {
        return std::make_unique<Updater>(Updater::Config{feed, version, build, timers.factory(), defaults});
    }
    // Members are built in this order, so the temporary home is in place before the line below
    // asks for the settings file name.
    TempHome home;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(UserDefaults::standardFileName());
    FakeTimers timers;
};

TEST_F(UpdaterTest, WithoutAFeedNoCheckIsEverPossible)
{
    auto updater = make(QUrl());
    EXPECT_FALSE(updater->canCheck());
    QSignalSpy failed(updater.get(), &Updater::checkFailed);
    // With no feed the call must do nothing at all: it neither starts a check nor reports a
    // failure.
    updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheck());
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(timers.made.empty()) << "no automatic checks either";

    EXPECT_FALSE(make(QUrl("file:///etc/passwd"))->canCheck()) << "only a web address is a feed";
}

TEST_F(UpdaterTest, VersionStringFromBuildSettings)
{
    EXPECT_EQ(make(QUrl())->versionString(), "1.2.0 (34)");
    EXPECT_EQ(Updater::versionString("1.2", "34"), "1.2 (34)");
    // An empty part is shown as "?", each part on its own.
    EXPECT_EQ(Updater::versionString("1.2", ""), "1.2 (?)");
    EXPECT_EQ(Updater::versionString("", ""), "? (?)");
}

TEST_F(UpdaterTest, NewerBuildIsOfferedWithItsDownloadPage)
{
    // The build is a JSON number here and a string in the "same build" case below; both are read,
    // and UpdateInfo carries it as the text "40".
    FeedServer feed(R"({"version": "1.3.0", "build": 40, "url": "https://example.org/tavro/download"})");
    auto updater = make(feed.url());
    ASSERT_TRUE(updater->canCheck()) << "reported at once when started";
    QSignalSpy found(updater.get(), &Updater::updateFound);
    QSignalSpy canCheck(updater.get(), &Updater::canCheckChanged);

    updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheck()) << "no second check while one runs";
    // The server lives on this thread, so it can answer only while wait() runs the event loop.
    ASSERT_TRUE(found.wait(5000));
    const auto info = found.at(0).at(0).value<UpdateInfo>();
    EXPECT_EQ(info.version, "1.3.0");
    EXPECT_EQ(info.build, "40");
    EXPECT_EQ(info.downloadPage, QUrl("https://example.org/tavro/download"));
    EXPECT_TRUE(updater->canCheck());
    // One change when the check starts and one when it ends.
    EXPECT_EQ(canCheck.count(), 2);
    EXPECT_EQ(feed.requests, 1);
}

TEST_F(UpdaterTest, OutcomesOfAUserCheck)
{
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray status;
        bool upToDate;
    };
    // The version is compared before the build: 1.1.9 with build 99 is older than 1.2.0 (34).
    // Build 35 of 1.2.0 is newer, but its page is a file, so the check fails instead of offering
    // it.
    const Case cases[] = {
        {"same build", R"({"version": "1.2.0", "build": "34", "url": "https://example.org/d"})", "200 OK", true},
        {"older version", R"({"version": "1.1.9", "build": 99, "url": "https://example.org/d"})", "200 OK", true},
        {"newer build, page not https", R"({"version": "1.2.0", "build": 35, "url": "file:///bin/sh"})", "200 OK",
         false},
        {"not json", "<html>", "200 OK", false},
        {"no version", R"({"build": 35})", "200 OK", false},
        {"missing feed", "{}", "404 Not Found", false},
    };
    for (const auto& c : cases) {
        FeedServer feed(c.body, c.status);
        auto updater = make(feed.url());
        QSignalSpy upToDate(updater.get(), &Updater::upToDate);
        QSignalSpy failed(updater.get(), &Updater::checkFailed);
        QSignalSpy found(updater.get(), &Updater::updateFound);
        updater->checkForUpdates();
        // Every case ends in one of two signals; if the other one comes, the wait runs out after
        // five seconds and the case is named.
        QSignalSpy& expected = c.upToDate ? upToDate : failed;
        EXPECT_TRUE(expected.wait(5000)) << c.name;
        EXPECT_EQ(found.count(), 0) << c.name;
        EXPECT_TRUE(updater->canCheck()) << c.name;
    }
}

TEST_F(UpdaterTest, AutomaticChecksAreQuietAndFollowTheFlag)
{
    FeedServer feed(R"({"version": "1.2.0", "build": 34, "url": "https://example.org/d"})");
    auto updater = make(feed.url());
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    ASSERT_EQ(timers.made.size(), 1u);
    FakeTimer& timer = *timers.made[0];
    ASSERT_TRUE(timer.isActive());

    QSignalSpy upToDate(updater.get(), &Updater::upToDate);
    QSignalSpy canCheck(updater.get(), &Updater::canCheckChanged);
    // Runs the timer's callback at once, with no real time passing.
    timer.fire();
    // Off while the check runs, on again when it ends.
    while (canCheck.count() < 2)
        ASSERT_TRUE(canCheck.wait(5000));
    EXPECT_EQ(feed.requests, 1);
    EXPECT_EQ(upToDate.count(), 0) << "only a check the user asked for says so";
    // The end of the check leaves the timer set for the next one, a day later.
    EXPECT_EQ(timer.delay(), std::chrono::hours(24));

    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(timer.isActive());
    // A second updater reads the flag through the same settings object, so the first must have
    // stored it there and not just in itself.
    EXPECT_FALSE(make(feed.url())->automaticallyChecksForUpdates()) << "the flag is kept";
}

} // namespace
