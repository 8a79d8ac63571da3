#include "platform/SpareFiles.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <optional>
#include <thread>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The real calls, counting the unnamed files asked for.
class CountingLayer : public FileLayer {
public:
    std::atomic<int> made{0};
    int openUnnamed(const fs::path& dir, mode_t mode) override
    {
        ++made;
        return FileLayer::openUnnamed(dir, mode);
    }
};

std::ptrdiff_t entries(const fs::path& dir) { return std::distance(fs::directory_iterator(dir), {}); }
std::ptrdiff_t threads() { return entries("/proc/self/task"); }
// A joined thread leaves the process's list a moment after its join returns.
bool threadsFallTo(std::ptrdiff_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (threads() > count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return threads() == count;
}
std::ptrdiff_t openFiles() { return entries("/proc/self/fd"); }

// One is made on the maker's thread, soon after it is asked for.
SpareFiles::Spare spareSoon(SpareFiles& spares)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        auto spare = spares.take();
        if (spare || std::chrono::steady_clock::now() > deadline)
            return spare;
        std::this_thread::yield();
    }
}

} // namespace

class SpareFilesTest : public ::testing::Test {
protected:
    TempHome home;
    CountingLayer layer;
    fs::path folder = home.root() / "Incoming";

    void SetUp() override { fs::create_directories(folder); }
};

// At quit the maker's thread ends, the ready ones are closed, and nothing
// asked for later, nor a spare dropped later, brings one back.
TEST_F(SpareFilesTest, AStoppedMakerHasEndedAndMakesNoMore)
{
    const auto threadsBefore = threads();
    const auto filesBefore = openFiles();
    SpareFiles spares(layer, folder);
    spares.ask();
    spares.ask();
    auto held = spareSoon(spares);
    ASSERT_TRUE(held);
    ASSERT_TRUE(spareSoon(spares)); // dropped: goes back to the ready ones
    EXPECT_EQ(threads(), threadsBefore + 1);

    EXPECT_TRUE(spares.stop(std::chrono::steady_clock::now() + 10s));
    EXPECT_TRUE(threadsFallTo(threadsBefore));
    held = {};
    spares.ask();
    EXPECT_FALSE(spares.take());
    EXPECT_EQ(layer.made, 2);
    EXPECT_EQ(threads(), threadsBefore);
    EXPECT_EQ(openFiles(), filesBefore);
    EXPECT_TRUE(spares.stop(std::chrono::steady_clock::now())) << "a second stop";
    EXPECT_TRUE(fs::is_empty(folder));
}

// A spare dropped goes back to the owner it came from, never to another
// one of the same folder, and is closed when its owner is gone.
TEST_F(SpareFilesTest, ASpareGoesBackOnlyToItsOwner)
{
    const auto filesBefore = openFiles();
    SpareFiles other(layer, folder);
    std::optional<SpareFiles> owner(std::in_place, layer, folder);
    owner->ask();
    {
        auto spare = spareSoon(*owner);
        ASSERT_TRUE(spare);
        EXPECT_FALSE(owner->take());
    }
    EXPECT_FALSE(other.take());
    auto spare = owner->take();
    ASSERT_TRUE(spare);

    owner.reset();
    spare = {};
    EXPECT_FALSE(other.take());
    EXPECT_EQ(openFiles(), filesBefore);
    EXPECT_EQ(layer.made, 1);
}
