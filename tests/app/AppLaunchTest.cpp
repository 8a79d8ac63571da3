// The built app, started as a user would: a fresh HOME gets an identity and a
// start line, nothing else, and SIGTERM ends it cleanly.

#include "support/AppProcess.h"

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

TEST(AppLaunch, FreshHomeGetsIdentityAndStartLine)
{
    TempHome home;
    QProcess app;
    app.setProcessEnvironment(appEnvironment(home));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(TAVRO_BINARY_DIR "/src/ui/tavro", {});
    ASSERT_TRUE(app.waitForStarted(5000));

    const fs::path log = home.support() / "tavro.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readText(log).find("Tavro starting.") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(20);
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
