// The installed app: `cmake --install` into a user's prefix and into a
// package's system prefix gives the binary, a desktop entry and AppStream
// metadata that the desktop's own validators accept, named by the id the app
// gives the desktop, and the icon in every size; the installed binary, started,
// points a login item left by a deleted copy at itself.

#include "BuildInfo.h"
#include "platform/LoginItem.h"
#include "support/AppProcess.h"
#include "support/TempHome.h"
#include "ui/shell/AppIdentity.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// Runs a program to its end; its exit code, -1 when it did not run.
int run(const QString& program, const QStringList& args, QString* output = nullptr,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> entryKeys(const fs::path& file)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(readText(file));
    std::string line;
    while (std::getline(in, line))
        if (const auto eq = line.find('='); eq != std::string::npos && line[0] != '#' && line[0] != '[')
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    return keys;
}

class InstallTest : public ::testing::Test {
protected:
    TempHome home;

    // `cmake --install` of this build into prefix, below destdir when given.
    static void install(const fs::path& prefix, const fs::path& destdir = {})
    {
        auto env = QProcessEnvironment::systemEnvironment();
        if (!destdir.empty())
            env.insert("DESTDIR", QString::fromStdString(destdir.string()));
        QString output;
        ASSERT_EQ(run(TAVRO_CMAKE_COMMAND,
                      {"--install", TAVRO_BINARY_DIR, "--prefix", QString::fromStdString(prefix.string())}, &output,
                      env),
                  0)
            << output.toStdString();
    }
    static QString tool(const char* name)
    {
        const QString path = QStandardPaths::findExecutable(name);
        EXPECT_FALSE(path.isEmpty()) << name << ": scripts/setup installs it";
        return path;
    }
};

TEST_F(InstallTest, UserAndSystemPrefixesHoldAValidApp)
{
    const fs::path user = home.root() / ".local";
    const fs::path package = home.root() / "package";
    install(user);
    install("/usr", package);
    applyAppIdentity();
    const std::string id = QGuiApplication::desktopFileName().toStdString();
    ASSERT_EQ(id, TAVRO_APP_ID);

    struct Case {
        const char* what;
        fs::path root;   // where the files are
        fs::path prefix; // where they will run from
    };
    for (const Case& c : {Case{"user prefix", user, user}, Case{"system prefix", package / "usr", "/usr"}}) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(isRunnableProgram(c.root / "bin" / "tavro"));

        // The entry is named by the id the app gives the desktop, and names the installed binary.
        const fs::path entry = c.root / "share" / "applications" / (id + ".desktop");
        ASSERT_TRUE(fs::exists(entry));
        QString output;
        EXPECT_EQ(run(tool("desktop-file-validate"), {QString::fromStdString(entry.string())}, &output), 0)
            << output.toStdString();
        EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        auto keys = entryKeys(entry);
        EXPECT_EQ(keys["Exec"], (c.prefix / "bin" / "tavro").string());
        EXPECT_EQ(keys["Icon"], id);
        EXPECT_EQ(keys["Name"], "Tavro");
        // X11 matches the windows' class against it.
        EXPECT_EQ(keys["StartupWMClass"], QGuiApplication::applicationName().toStdString());

        const fs::path metainfo = c.root / "share" / "metainfo" / (id + ".metainfo.xml");
        ASSERT_TRUE(fs::exists(metainfo));
        EXPECT_EQ(run(tool("appstreamcli"),
                      {"validate", "--no-net", "--pedantic", "--strict", QString::fromStdString(metainfo.string())},
                      &output),
                  0)
            << output.toStdString();
        EXPECT_FALSE(output.contains(QRegularExpression("^[EWIP]: ", QRegularExpression::MultilineOption)))
            << output.toStdString();
        const std::string xml = readText(metainfo);
        EXPECT_NE(xml.find("<id>" + id + "</id>"), std::string::npos);
        EXPECT_NE(xml.find("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"), std::string::npos);
        EXPECT_TRUE(std::regex_search(
            xml, std::regex("<release version=\"" TAVRO_VERSION "\" date=\"\\d{4}-\\d\\d-\\d\\d\"/>")))
            << xml;
        EXPECT_TRUE(std::regex_search(xml,
                                      std::regex("<screenshot type=\"default\">\\s*<caption>[^<]+</caption>"
                                                 "\\s*<image>https://[^<]+\\.png</image>")))
            << xml;

        const fs::path icons = c.root / "share" / "icons" / "hicolor";
        EXPECT_TRUE(fs::exists(icons / "scalable" / "apps" / (id + ".svg")));
        for (int size : kIconSizes) {
            const auto folder = std::to_string(size) + "x" + std::to_string(size);
            const QImage icon(QString::fromStdString((icons / folder / "apps" / (id + ".png")).string()));
            EXPECT_EQ(icon.size(), QSize(size, size)) << folder;
        }
    }
}

// Started as the launcher or the login item starts it: the entry the user
// switched on for a checkout since deleted now starts the installed copy.
TEST_F(InstallTest, InstalledAppPointsAStaleLoginItemAtItself)
{
    const fs::path prefix = home.root() / ".local";
    install(prefix);
    writeText(LoginItem::entryPath(),
              "[Desktop Entry]\nType=Application\nName=Tavro\nExec=\"/deleted/checkout/build/src/ui/tavro\"\n");
    ASSERT_FALSE(LoginItem::isEnabled());

    QProcess app;
    ASSERT_TRUE(startApp(app, appEnvironment(home), QString::fromStdString((prefix / "bin" / "tavro").string())));
    const fs::path log = home.support() / "tavro.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readText(log).find("Listening on port") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(20);
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(10000));

    EXPECT_EQ(LoginItem::program(), prefix / "bin" / "tavro");
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_NE(readText(log).find("Login item now starts " + (prefix / "bin" / "tavro").string()), std::string::npos)
        << readText(log);
}

} // namespace
