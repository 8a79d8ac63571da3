// One app per user: a later launch finds the first by its lock, has it show
// its panel over the socket, and learns whether that worked.

#include "ui/shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

// A later launch claims on a thread of its own while this one answers.
SingleInstance::Claim laterLaunch(const QString& folder, std::chrono::milliseconds patience = 5s)
{
    std::atomic<bool> done = false;
    SingleInstance::Claim result{};
    std::thread later([&] {
        SingleInstance second(folder);
        result = second.claim(patience);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    later.join();
    return result;
}

TEST(SingleInstance, LaterLaunchHasTheFirstShowItsPanel)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    int shown = 0;
    first.setShowPanel([&] { return ++shown > 0; });
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);

    EXPECT_EQ(laterLaunch(dir.path()), SingleInstance::Claim::forwarded);
    EXPECT_EQ(laterLaunch(dir.path()), SingleInstance::Claim::forwarded);
    EXPECT_EQ(shown, 2);
}

TEST(SingleInstance, PanelThatCannotBeShownIsNoAnswer)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    first.setShowPanel([] { return false; });
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    EXPECT_EQ(laterLaunch(dir.path(), 500ms), SingleInstance::Claim::unreachable);
}

TEST(SingleInstance, LockHeldByNoListenerIsUnreachable)
{
    QTemporaryDir dir;
    QLockFile held(dir.filePath("tavro.lock"));
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_EQ(laterLaunch(dir.path(), 300ms), SingleInstance::Claim::unreachable);
}

TEST(SingleInstance, LeftoversOfADeadInstanceAreTakenOver)
{
    QTemporaryDir dir;
    // A socket file nobody listens on, and a lock of a process that is gone.
    QFile socket(dir.filePath("tavro.socket"));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
    QFile lock(dir.filePath("tavro.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("999999999\ntavro\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    SingleInstance first(dir.path());
    first.setShowPanel([] { return true; });
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    EXPECT_EQ(laterLaunch(dir.path()), SingleInstance::Claim::forwarded);
}

} // namespace
