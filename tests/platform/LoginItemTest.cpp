// The autostart entry: it reads as registered only when it would start a
// program that is there; written, its Exec names exactly the program given;
// at start one that would start nothing, or another copy while this one is
// installed, is made to start the running copy.

#include "platform/LoginItem.h"
#include "BuildInfo.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <filesystem>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

// Provides runnable files under a temporary home and the text of autostart entries that name them.
class LoginItemTest : public ::testing::Test {
protected:
    TempHome home;

    // A runnable stand-in for a copy of the app at path.
    fs::path program(const fs::path& path)
    {
        writeText(path, "#!/bin/sh\n");
        // The permissions are replaced, not added to: the owner may read, write and run the file,
        // others nothing. The execute bit is what sets it apart from the "not-runnable" file
        // below.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // A copy in a prefix, with or without the prefix's desktop entry.
    fs::path copyIn(const fs::path& prefix, bool installed = true)
    {
        // The desktop entry in share/applications, next to bin/, is what makes a copy count as
        // installed. Without it the copy stands for a build in a checkout.
        if (installed)
            writeText(prefix / "share" / "applications" / (TAVRO_APP_ID ".desktop"), "[Desktop Entry]\n");
        fs::create_directories(prefix / "bin");
        return program(prefix / "bin" / "tavro");
    }
    // exec goes in as it is, so a caller must add the quotes a path with blanks needs. more
    // follows the Exec line in the same group and brings its own line end.
    static std::string entry(const std::string& exec, const std::string& more = "")
    {
        return "[Desktop Entry]\nType=Application\nName=Tavro\nExec=" + exec + "\n" + more;
    }
};

TEST_F(LoginItemTest, RegisteredOnlyWhenItsProgramIsThere)
{
    const fs::path here = program(home.root() / "my apps" / "tavro");
    fs::create_directories(home.root() / "plain");
    const fs::path plain = program(home.root() / "plain" / "tavro");
    writeText(home.root() / "not-runnable", "data");
    struct Case {
        const char* what;
        std::string text;
        bool enabled;
    };
    // An entry counts only if its program can be found and run and no key turns it off. In the
    // CRLF row the value is followed by a blank and a carriage return, which must be dropped
    // before it reads as false.
    const Case cases[] = {
        {"quoted path with a space", entry("\"" + here.string() + "\" --hidden"), true},
        {"plain path", entry(plain.string()), true},
        {"a name found on PATH", entry("sh -c true"), true},
        {"a program that was deleted", entry("\"" + (home.root() / "gone" / "tavro").string() + "\""), false},
        {"a name on no PATH", entry("tavro-that-is-not-installed"), false},
        {"a file that is not runnable", entry((home.root() / "not-runnable").string()), false},
        {"no Exec line", "[Desktop Entry]\nType=Application\n", false},
        {"an empty Exec", entry(""), false},
        {"an unclosed quote", entry("\"" + here.string()), false},
        {"hidden", entry(plain.string(), "Hidden=true\n"), false},
        {"switched off, blanks and CRLF", entry(plain.string(), "X-GNOME-Autostart-enabled=false \r\n"), false},
        {"switched on", entry(plain.string(), "X-GNOME-Autostart-enabled=true\nHidden=false\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(LoginItem::entryPath(), c.text);
        EXPECT_EQ(LoginItem::isEnabled(), c.enabled);
        // The answer depends on the entry, not on the program the item was made for: the first row
        // names the copy in "my apps", and the item for plain still reports it as enabled.
        EXPECT_EQ(autostartLoginItem(plain)->isEnabled(), c.enabled);
    }
}

// Quotes, dollars, backticks, backslashes and percents in a path all survive
// the entry's two levels of escaping, and the tool of the desktop reads it.
TEST_F(LoginItemTest, ExecNamesTheGivenProgramExactly)
{
    // Each name becomes a folder in the middle of the path, as in prefix/100%/bin/tavro, so the
    // special character has to survive with more path after it.
    for (const char* name : {"tavro", "with space", "quote\"d", "cost$5", "tick`s", "back\\slash", "100%"}) {
        SCOPED_TRACE(name);
        const fs::path exe = copyIn(home.root() / "prefix" / name);
        ASSERT_EQ(autostartLoginItem(exe)->setEnabled(true), std::nullopt);
        // Writing and reading back could agree on the same wrong escaping, which is why the entry
        // also goes through a separate validator below.
        EXPECT_EQ(LoginItem::program(), exe);
        EXPECT_TRUE(LoginItem::isEnabled());
        const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
        // A missing tool fails the test instead of skipping it, so the check cannot drop out
        // unnoticed.
        ASSERT_FALSE(validate.isEmpty()) << "scripts/setup installs desktop-file-utils";
        QProcess check;
        check.start(validate, {QString::fromStdString(LoginItem::entryPath().string())});
        // False after ten seconds or if the tool did not start. The exit code means something only
        // once the process has finished.
        ASSERT_TRUE(check.waitForFinished(10000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
    // The entry left by the last round names the "100%" copy. An item made without a path must
    // remove it all the same.
    ASSERT_EQ(autostartLoginItem()->setEnabled(false), std::nullopt);
    EXPECT_FALSE(fs::exists(LoginItem::entryPath()));
}

TEST_F(LoginItemTest, StartRewritesAnEntryThatStartsNothingOrAnotherCopy)
{
    const fs::path installed = copyIn(home.root() / "usr");
    const fs::path otherInstall = copyIn(home.root() / ".local");
    // The one copy without a desktop entry, so it may replace an entry whose program is gone but
    // not one that starts an installed copy.
    const fs::path checkout = copyIn(home.root() / "src" / "build", false);
    const std::string gone = "\"" + (home.root() / "deleted" / "bin" / "tavro").string() + "\"";
    struct Case {
        const char* what;
        std::optional<std::string> before; // the entry, none: no entry
        fs::path running;
        bool rewritten;
    };
    // Two questions decide: does the entry's program still exist, and is the running copy
    // installed? With the program gone even a checkout takes over; with it present only an
    // installed copy does. An entry that is hidden or switched off stays untouched even if its
    // program is gone, since a rewrite could turn autostart back on.
    const Case cases[] = {
        {"program gone, installed copy running", entry(gone), installed, true},
        {"program gone, a checkout's build running", entry(gone), checkout, true},
        {"a checkout's build, installed copy running", entry(checkout.string()), installed, true},
        {"another install, installed copy running", entry(otherInstall.string()), installed, true},
        {"an install, a checkout's build running", entry(installed.string()), checkout, false},
        {"this copy already", entry(installed.string()), installed, false},
        {"hidden, program gone", entry(gone, "Hidden=true\n"), installed, false},
        {"switched off, another copy", entry(checkout.string(), "X-GNOME-Autostart-enabled=false\n"), installed, false},
        {"no entry", std::nullopt, installed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Each row starts without the entry of the row before; otherwise "no entry", which comes
        // last, would find one.
        fs::remove(LoginItem::entryPath(), ec);
        if (c.before)
            writeText(LoginItem::entryPath(), *c.before);
        const auto repair = autostartLoginItem(c.running)->repairAtStart();
        EXPECT_FALSE(repair.error);
        if (c.rewritten) {
            // The reported path is the plain one, while the entry holds it escaped, so program()
            // is compared separately.
            EXPECT_EQ(repair.rewrittenTo, c.running.string());
            EXPECT_EQ(LoginItem::program(), c.running);
            EXPECT_TRUE(LoginItem::isEnabled());
        } else {
            EXPECT_FALSE(repair.rewrittenTo);
            // The text must be unchanged. For "no entry" the expected text is empty, which is what
            // readText has to give for an absent file.
            EXPECT_EQ(readText(LoginItem::entryPath()), c.before.value_or("")) << "left as it was";
        }
    }
}

TEST_F(LoginItemTest, AnInstalledCopySitsBesideItsDesktopEntry)
{
    EXPECT_TRUE(isInstalledProgram(copyIn(home.root() / "usr")));
    EXPECT_FALSE(isInstalledProgram(copyIn(home.root() / "build", false)));
    // A desktop entry, but not in the bin/ of its prefix.
    const fs::path prefix = home.root() / "odd";
    // The same desktop entry as for an installed copy, so the program's place directly in the
    // prefix is the sole difference.
    writeText(prefix / "share" / "applications" / (TAVRO_APP_ID ".desktop"), "[Desktop Entry]\n");
    EXPECT_FALSE(isInstalledProgram(program(prefix / "tavro")));
}

} // namespace
