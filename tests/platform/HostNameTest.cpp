/*
 * Checks how the computer's display name is found. The parser gets strings directly and returns
 * the PRETTY_HOSTNAME value or nothing. The lookup gets a file path and a host name source from
 * the test, so its fallbacks can be tried without the real machine's settings. The last test asks
 * the system itself and can therefore expect no particular name.
 */
#include "platform/HostName.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace tavro;

TEST(HostNameTest, PrettyHostNameReadsShellQuoting)
{
    struct Case {
        const char* what;
        const char* text;
        std::optional<std::string> name;
    };
    // A backslash in double quotes goes only before a character it can escape: a\"b\\c\$d\n yields
    // a"b\c$d\n, the last backslash kept. A value that is empty or blank counts as no name, so the
    // caller can fall back.
    const Case cases[] = {
        {"double quotes", "PRETTY_HOSTNAME=\"Anna's Laptop\"\n", "Anna's Laptop"},
        {"single quotes", "PRETTY_HOSTNAME='Büro \"Nord\"'\n", "Büro \"Nord\""},
        {"unquoted with inner blank", "PRETTY_HOSTNAME=Work Station  \n", "Work Station"},
        {"escapes in double quotes", R"(PRETTY_HOSTNAME="a\"b\\c\$d\n")", "a\"b\\c$d\\n"},
        {"escape outside quotes", R"(PRETTY_HOSTNAME=a\ b\'c)", "a b'c"},
        {"quoted pieces joined", "PRETTY_HOSTNAME=\"Den\"'s'Box\n", "DensBox"},
        {"among other keys",
         "# comment\n; other comment\nCHASSIS=laptop\n  PRETTY_HOSTNAME = \"Kitchen\"\nLOCATION=Home\n", "Kitchen"},
        {"last one wins", "PRETTY_HOSTNAME=first\nPRETTY_HOSTNAME=second\n", "second"},
        {"no final newline", "PRETTY_HOSTNAME=Attic", "Attic"},
        {"windows line ends", "PRETTY_HOSTNAME=\"Attic\"\r\n", "Attic"},
        {"commented out", "#PRETTY_HOSTNAME=Hidden\n", std::nullopt},
        {"other prefix", "MY_PRETTY_HOSTNAME=Nope\n", std::nullopt},
        {"empty", "PRETTY_HOSTNAME=\n", std::nullopt},
        {"empty quotes", "PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"blank quotes", "PRETTY_HOSTNAME=\"   \"\n", std::nullopt},
        {"missing", "CHASSIS=desktop\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"line without equals", "garbage\nPRETTY_HOSTNAME=Ok\n", "Ok"},
        {"unterminated quote", "PRETTY_HOSTNAME=\"Open", "Open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(prettyHostName(c.text), c.name);
    }
}

class ComputerNameTest : public ::testing::Test {
protected:
    test::TempHome home;
    // Just a path: the file is absent until a test writes it.
    std::filesystem::path info = home.root() / "machine-info";
};

TEST_F(ComputerNameTest, PrettyNameThenHostNameThenMac)
{
    const auto host = [] { return std::string("debian-box"); };
    const auto noHost = [] { return std::string(); };

    EXPECT_EQ(computerName(info, host), "debian-box"); // no file
    EXPECT_EQ(computerName(info, noHost), "Mac");
    EXPECT_EQ(computerName(info, {}), "Mac");

    test::writeText(info, "PRETTY_HOSTNAME=\"Anna's Laptop\"\n");
    EXPECT_EQ(computerName(info, host), "Anna's Laptop");

    // A file without the key must fall back exactly as a missing file does.
    test::writeText(info, "CHASSIS=laptop\n");
    EXPECT_EQ(computerName(info, host), "debian-box");
    EXPECT_EQ(computerName(info, noHost), "Mac");
}

TEST(HostNameTest, SystemHostNameIsTheKernelsName)
{
    EXPECT_FALSE(systemHostName().empty());
    EXPECT_FALSE(computerName().empty());
}
