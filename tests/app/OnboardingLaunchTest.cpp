// The built app on a real (virtual) X server, as a new user meets it: the
// first launch shows the onboarding window; walking through it by keyboard
// and mouse stores the choices, registers the login item and switches to the
// main window; the next launch shows no onboarding.

#include "support/AppProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <functional>

using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(50);
    }
    return true;
}

class OnboardingLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        // The server picks a free display and writes its number to our pipe.
        xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        ASSERT_TRUE(waitFor([&] { return xvfb.canReadLine() || xvfb.waitForReadyRead(100); }));
        display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
        ASSERT_NE(display, ":");
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            app.waitForFinished(10000);
        }
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }

    void launch()
    {
        auto env = appEnvironment(home, "xcb");
        env.insert("DISPLAY", display);
        ASSERT_TRUE(startApp(app, env));
        ASSERT_TRUE(waitFor(
            [&] { return readText(home.support() / "tavro.log").find("Tavro starting.") != std::string::npos; }));
    }

    void quit()
    {
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(10000));
        EXPECT_EQ(app.exitCode(), 0);
    }

    QString xdotool(const QStringList& args)
    {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    }
    // The shown windows with exactly this title.
    QStringList shownWindows(const QString& title)
    {
        return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).split('\n', Qt::SkipEmptyParts);
    }
    QString shownWindow(const QString& title) { return shownWindows(title).value(0); }
    // The main window is the "Tavro" window of its size; without a tray the panel is one too.
    bool mainWindowShown()
    {
        for (const QString& w : shownWindows("Tavro"))
            if (xdotool({"getwindowgeometry", w}).contains("820x560"))
                return true;
        return false;
    }
    void key(const QString& window, const QString& name)
    {
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", name});
    }
    void click(const QString& window, int x, int y)
    {
        // No window manager: the panel's own window may lie on top.
        xdotool({"windowraise", window});
        xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1"});
    }
    // Lets a page transition end before the next input.
    static void settle() { QThread::msleep(900); }

    std::string settingsFile() const { return readText(home.root() / ".config" / "Tavro" / "Tavro.conf"); }

    TempHome home;
    QProcess xvfb;
    QProcess app;
    QString display;
};

TEST_F(OnboardingLaunchTest, FirstLaunchWalksThroughOnboardingAndTheNextShowsNone)
{
    launch();
    QString onboarding;
    ASSERT_TRUE(waitFor([&] { return !(onboarding = shownWindow("Welcome to Tavro")).isEmpty(); }));
    EXPECT_FALSE(mainWindowShown()) << "the main window waits";
    settle();

    key(onboarding, "Return"); // welcome: Continue
    settle();
    key(onboarding, "Return"); // install: Continue
    settle();
    key(onboarding, "Return"); // connect: Return never skips
    settle();
    click(onboarding, 508, 481); // Skip
    settle();
    click(onboarding, 420, 264); // the Folder row, in the middle of the page
    settle();
    key(onboarding, "Return"); // destination: Continue
    settle();
    key(onboarding, "Return"); // ready: Done

    ASSERT_TRUE(waitFor([&] { return shownWindow("Welcome to Tavro").isEmpty(); })) << "onboarding closes";
    EXPECT_TRUE(waitFor([&] { return mainWindowShown(); })) << "the main window opens";
    const std::string settings = settingsFile();
    EXPECT_NE(settings.find("destination=folder"), std::string::npos) << settings;
    EXPECT_NE(settings.find("onboardingDone=true"), std::string::npos) << settings;
    const std::string entry = readText(home.root() / ".config" / "autostart" / "tavro.desktop");
    EXPECT_NE(entry.find("Exec=\"" TAVRO_BINARY_DIR "/src/ui/tavro\""), std::string::npos) << entry;
    quit();

    launch();
    QThread::msleep(1500);
    EXPECT_TRUE(shownWindow("Welcome to Tavro").isEmpty()) << "onboarding was done";
    EXPECT_FALSE(mainWindowShown());
    quit();
}

} // namespace
