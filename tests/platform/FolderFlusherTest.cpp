#include "platform/FolderFlusher.h"
#include "support/RecordingFileLayer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;
using Call = RecordingFileLayer::Call;

class FolderFlusherTest : public ::testing::Test {
protected:
    TempHome home;
    RecordingFileLayer layer;
    FolderFlusher flusher{testLayer()}; // through whichever recording layer is alive
    fs::path month = home.root() / "month";
    fs::path other = home.root() / "other";

    void SetUp() override
    {
        fs::create_directories(month);
        fs::create_directories(other);
    }
};

// Group commit: a flush that was running when a name was made may have read
// the folder before it, so it never counts for that caller; everyone who
// came during it shares the next one.
TEST_F(FolderFlusherTest, CallersDuringAFlushShareTheNext)
{
    layer.hold(month);
    int firstResult = -1;
    std::thread first([&] { firstResult = flusher.flush(month); });
    layer.waitForFlushes(month, 1);

    std::array<int, 3> laterResults{-1, -1, -1};
    std::vector<std::thread> later;
    for (auto& result : laterResults)
        later.emplace_back([&] { result = flusher.flush(month); });
    while (flusher.waiting(month) < laterResults.size())
        std::this_thread::yield();
    EXPECT_EQ(layer.count(Call::flushFolder, month), 1u);

    // Another folder is not held up by this one.
    EXPECT_EQ(flusher.flush(other), 0);

    // The shared flush fails: every one of them hears it.
    layer.failNextFlush(month, EIO);
    layer.release(month);
    first.join();
    for (auto& t : later)
        t.join();
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(laterResults, (std::array<int, 3>{EIO, EIO, EIO}));
    EXPECT_EQ(layer.count(Call::flushFolder, month), 2u);

    // One after another, each caller gets a flush of its own.
    EXPECT_EQ(flusher.flush(month), 0);
    EXPECT_EQ(flusher.flush(month), 0);
    EXPECT_EQ(layer.count(Call::flushFolder, month), 4u);
    EXPECT_EQ(flusher.waiting(month), 0u);
}

TEST_F(FolderFlusherTest, NewFoldersHaveTheirParentsFlushedOnce)
{
    const auto root = home.root() / "Tree";
    const auto dev = root / "Pixel 8", year = dev / "2026", monthDir = year / "03";
    fs::create_directories(monthDir);
    struct Case {
        const char* what;
        std::vector<fs::path> created;
        std::vector<fs::path> flushed;
    } const cases[] = {
        {"nothing made", {}, {monthDir}},
        {"only the month", {monthDir}, {monthDir, year}},
        {"the whole tree", {root, dev, year, monthDir}, {monthDir, year, dev, root, home.root()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingFileLayer recorded;
        EXPECT_EQ(flusher.flushFiled(monthDir, c.created), 0);
        std::vector<fs::path> flushed;
        for (const auto& e : recorded.events())
            if (e.call == Call::flushFolder)
                flushed.push_back(e.path);
        EXPECT_EQ(flushed, c.flushed);
    }
    // The first error is the answer, and the other folders are flushed all the same.
    RecordingFileLayer failing;
    failing.failNextFlush(year, EIO);
    EXPECT_EQ(flusher.flushFiled(monthDir, {dev, year, monthDir}), EIO);
    EXPECT_EQ(failing.count(Call::flushFolder, dev), 1u);
}
