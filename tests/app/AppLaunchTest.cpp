// The built app, started as a user would: a fresh HOME gets an identity and a
// start line, nothing else, and SIGTERM ends it cleanly; a second launch on
// the same HOME only shows the first one's panel.

#include "support/AppProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

// Reads the whole log again every 20 ms for up to 20 s. The last read after the loop decides, so a
// text that arrives right at the deadline still counts.
bool waitForLog(const fs::path& log, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readText(log).find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(20);
    return readText(log).find(text) != std::string::npos;
}

// The soft limit named in /proc/<pid>/limits, or -1.
long long openFilesLimit(qint64 pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    // The row holds the soft limit, then the hard one. std::stoll skips the padding and stops
    // after the first number, so "1024   524288   files" gives 1024.
    while (std::getline(limits, line))
        if (line.rfind("Max open files", 0) == 0)
            return std::stoll(line.substr(std::string("Max open files").size()));
    return -1;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // Searching on from at + 1 counts overlapping matches too: "aa" is found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(AppLaunch, FreshHomeGetsIdentityAndStartLine)
{
    TempHome home;
    QProcess app;
    ASSERT_TRUE(startApp(app, appEnvironment(home, "offscreen")));

    const fs::path log = home.support() / "tavro.log";
    // Keeps SIGTERM from arriving before the start line is written. The result is not checked
    // here, because the pattern below fails with the log's text if the line is missing.
    waitForLog(log, "Tavro starting.");
    app.terminate(); // SIGTERM
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    const std::string text = readText(log);
    EXPECT_TRUE(std::regex_search(text,
                                  std::regex(R"(\[INFO\] Tavro starting\. Mac id [0-9a-f-]{36}, 0 paired )"
                                             R"(device\(s\), 0 indexed asset\(s\)\n)")))
        << text;
    struct stat st {};
    ASSERT_EQ(::stat((home.support() / "identity.json").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // With no phone paired and nothing synced, none of these files may be created.
    for (const char* name : {"devices.json", "index.json", "history.json"})
        EXPECT_FALSE(fs::exists(home.support() / name)) << name;
}

// Many idle connections from the network must not exhaust the usual 1024.
TEST(AppLaunch, DescriptorLimitIsRaisedAtStart)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowered soft limit of 256 needs a hard limit clearly above it for a raise to show.
    if (saved.rlim_max < 512)
        GTEST_SKIP() << "hard limit too low to show a raise";
    rlimit lowered = saved;
    lowered.rlim_cur = 256; // the app inherits it
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    TempHome home;
    QProcess app;
    // Kept in a variable and asserted only after the limit is restored, so a failed start does not
    // leave the later tests at 256. Limits belong to each process, so the restore does not reach
    // the app.
    const bool started = startApp(app, appEnvironment(home, "offscreen"));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(started);

    const bool listening = waitForLog(home.support() / "tavro.log", "Listening on port ");
    // Read while the app runs, since its /proc entry goes away with it. Whether it was listening
    // is asserted only once the app has ended, so that failure does not leave it running.
    const long long limit = openFilesLimit(app.processId());
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(10000));
    ASSERT_TRUE(listening) << readText(home.support() / "tavro.log");
    // The app must have raised its soft limit from 256 all the way to the hard limit it inherited.
    EXPECT_EQ(limit, static_cast<long long>(saved.rlim_max));
}

TEST(AppLaunch, SecondLaunchShowsTheFirstAndLeaves)
{
    TempHome home;
    QProcess first;
    ASSERT_TRUE(startApp(first, appEnvironment(home)));
    const fs::path log = home.support() / "tavro.log";
    // The second launch has to meet a first one that is fully up, with its identity already
    // written.
    ASSERT_TRUE(waitForLog(log, "Listening on port")) << readText(log);
    const auto stateBefore = fs::last_write_time(home.support() / "identity.json");

    QProcess second;
    ASSERT_TRUE(startApp(second, appEnvironment(home)));
    ASSERT_TRUE(second.waitForFinished(10000));
    // 0 only once the first has answered that its panel is shown.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Handing over to the first app must not end or replace it.
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    const std::string text = readText(log);
    // Both processes share the HOME and so the log; a second full start would add its own lines
    // here.
    EXPECT_EQ(occurrences(text, "Tavro starting."), 1u) << text;
    EXPECT_EQ(occurrences(text, "Listening on port"), 1u) << text;
    // An unchanged write time shows that the second launch did not write the identity again.
    EXPECT_EQ(fs::last_write_time(home.support() / "identity.json"), stateBefore);
    for (const char* name : {"devices.json", "index.json", "history.json"})
        EXPECT_FALSE(fs::exists(home.support() / name)) << name;
}
