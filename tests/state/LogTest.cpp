#include "state/Log.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace tavro;
namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
protected:
    test::TempHome home;
    fs::path logFile() const { return home.support() / "tavro.log"; }
};

TEST_F(LogTest, FirstLineCreatesFileInExactFormat)
{
    logInfo("Sync index was reset by the user");
    logError("Could not read devices.json: bad");
    flushLog();
    const std::string text = test::readText(logFile());
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[INFO\] Sync index was reset by the user
\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[ERROR\] Could not read devices.json: bad
)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LogTest, ControlCharactersCannotForgeLines)
{
    logInfo("name\n2026-01-01T00:00:00Z [ERROR] forged\r\x1b[31m");
    flushLog();
    const std::string text = test::readText(logFile());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_NE(text.find("name\\n2026-01-01T00:00:00Z [ERROR] forged\\r\\u001b[31m"), std::string::npos) << text;
}

TEST_F(LogTest, SizeRuleAppliesWhenOpened)
{
    struct Case {
        std::uintmax_t size;
        bool kept;
    };
    for (const Case c : {Case{5'000'000, true}, Case{5'000'001, false}}) {
        resetLogForTesting();
        fs::create_directories(home.support());
        test::writeText(logFile(), "");
        fs::resize_file(logFile(), c.size);
        logInfo("next");
        flushLog();
        const auto size = fs::file_size(logFile());
        if (c.kept)
            EXPECT_GT(size, c.size);
        else
            EXPECT_LT(size, 100u);
    }
}

TEST_F(LogTest, UnopenableFileIsRetriedAtEveryLine)
{
    // A folder where the file should be: opening fails, the line is lost.
    fs::create_directories(logFile());
    logInfo("lost");
    flushLog();
    fs::remove(logFile());
    logInfo("kept");
    flushLog();
    const std::string text = test::readText(logFile());
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_NE(text.find("kept"), std::string::npos);
}
