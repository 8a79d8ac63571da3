// The built app, started as a user would: a fresh HOME gets an identity and a
// start line, nothing else, and SIGTERM ends it cleanly; a second launch on
// the same HOME only shows the first one's panel.

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sys/stat.h>

using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

// The app's environment for a temporary HOME: offscreen, no session bus, no
// system bus (so no Avahi daemon is reached: the test never advertises on the
// network), and a runtime folder of the HOME's own.
QProcessEnvironment appEnvironment(const TempHome& home)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.root().string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home.root() / ".local" / "share").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.root() / ".config").string()));
    const fs::path runtime = home.root() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavro-test-bus");
    return env;
}

void startApp(QProcess& app, const TempHome& home)
{
    app.setProcessEnvironment(appEnvironment(home));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(TAVRO_BINARY_DIR "/src/ui/tavro", {});
    ASSERT_TRUE(app.waitForStarted(5000));
}

// Waits up to 20 s for the text in the log.
bool waitForLog(const fs::path& log, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readText(log).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(20);
    }
    return true;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(AppLaunch, FreshHomeGetsIdentityAndStartLine)
{
    TempHome home;
    QProcess app;
    ASSERT_NO_FATAL_FAILURE(startApp(app, home));

    const fs::path log = home.support() / "tavro.log";
    waitForLog(log, "Tavro starting.");
    app.terminate(); // SIGTERM
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    const std::string text = readText(log);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\[INFO\] Tavro starting\. Mac id [0-9a-f-]{36}, 0 paired )"
                                                   R"(device\(s\), 0 indexed asset\(s\)\n)")))
        << text;
    struct stat st {};
    ASSERT_EQ(::stat((home.support() / "identity.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const char* name : {"devices.json", "index.json", "history.json"})
        EXPECT_FALSE(fs::exists(home.support() / name)) << name;
}

TEST(AppLaunch, SecondLaunchShowsTheFirstAndLeaves)
{
    TempHome home;
    QProcess first;
    ASSERT_NO_FATAL_FAILURE(startApp(first, home));
    const fs::path log = home.support() / "tavro.log";
    ASSERT_TRUE(waitForLog(log, "Listening on port")) << readText(log);
    const auto stateBefore = fs::last_write_time(home.support() / "identity.json");

    QProcess second;
    ASSERT_NO_FATAL_FAILURE(startApp(second, home));
    ASSERT_TRUE(second.waitForFinished(10000));
    // 0 only once the first has answered that its panel is shown.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    const std::string text = readText(log);
    EXPECT_EQ(occurrences(text, "Tavro starting."), 1u) << text;
    EXPECT_EQ(occurrences(text, "Listening on port"), 1u) << text;
    EXPECT_EQ(fs::last_write_time(home.support() / "identity.json"), stateBefore);
    for (const char* name : {"devices.json", "index.json", "history.json"})
        EXPECT_FALSE(fs::exists(home.support() / name)) << name;
}
