/*
 * Checks reading and writing of state files on the real file system, with a separate "state"
 * folder made for each test. A missing and a corrupt file both read as empty, so the tests tell
 * them apart by what is left behind: log lines and a renamed file.
 */
#include "state/StateFiles.h"
#include "state/Log.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavro;
namespace fs = std::filesystem;

class StateFilesTest : public ::testing::Test {
protected:
    // Must stay declared before dir, whose initializer calls home.root().
    test::TempHome home;
    fs::path dir = home.root() / "state";
    void SetUp() override { fs::create_directories(dir); }
};

TEST_F(StateFilesTest, MissingFileIsEmptyAndSilent)
{
    EXPECT_TRUE(readDevicesFile(dir / "devices.json").empty());
    EXPECT_TRUE(readIndexFile(dir / "index.json").empty());
    // Flushed before looking, so a line still waiting to be written would not be missed.
    flushLog();
    EXPECT_FALSE(fs::exists(home.support() / "tavro.log"));
}

TEST_F(StateFilesTest, CorruptFileIsLoggedAndMovedAside)
{
    test::writeText(dir / "index.json", "{not json");
    EXPECT_TRUE(readIndexFile(dir / "index.json").empty());
    EXPECT_FALSE(fs::exists(dir / "index.json"));
    int aside = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        if (name.rfind("index.json.corrupt-", 0) == 0) {
            ++aside;
            EXPECT_EQ(test::readText(e.path()), "{not json");
        }
    }
    EXPECT_EQ(aside, 1);
    flushLog();
    const std::string log = test::readText(home.support() / "tavro.log");
    EXPECT_NE(log.find("[ERROR] Could not read index.json: "), std::string::npos) << log;
    EXPECT_NE(log.find("index.json.corrupt-"), std::string::npos) << log;
}

TEST_F(StateFilesTest, WriteIsAtomicAndFailureLogged)
{
    EXPECT_TRUE(writeStateFile(dir / "history.json", "[]"));
    EXPECT_EQ(test::readText(dir / "history.json"), "[]");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

    // SetUp makes only dir, so this parent folder does not exist and the write must fail.
    EXPECT_FALSE(writeStateFile(dir / "missing-folder" / "devices.json", "[]"));
    flushLog();
    EXPECT_NE(test::readText(home.support() / "tavro.log").find("[ERROR] Could not write devices.json: "),
              std::string::npos);
}
