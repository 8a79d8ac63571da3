#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

// Records each folder flush with the settings file as it was then, and can
// hold the flushes until released.
struct Flushes {
    fs::path file;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<fs::path, std::string>> seen;
    bool held = false;

    UserDefaults::FlushFolder fn()
    {
        return [this](const fs::path& dir) {
            std::unique_lock lock(mutex);
            seen.emplace_back(dir, readText(file));
            changed.notify_all();
            changed.wait(lock, [&] { return !held; });
            return 0;
        };
    }
    std::size_t count(const fs::path& dir)
    {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(
            std::count_if(seen.begin(), seen.end(), [&](auto& s) { return s.first == dir; }));
    }
    void waitFor(std::size_t n)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return seen.size() >= n; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
};

} // namespace

// The settings file reached the disk but its folder was never flushed: after
// onboarding's "Done" or a new destination a power cut could bring the old
// file back. Each write is followed by a flush of the folder, with the new
// file in it, and the first write also flushes the parents it made.
TEST(UserDefaultsTest, EachWriteIsFollowedByAFlushOfItsFolder)
{
    TempHome home;
    const auto dir = home.root() / "config" / "Tavro";
    Flushes flushes;
    flushes.file = dir / "Tavro.conf";
    UserDefaults defaults(QString::fromStdString(flushes.file.string()), nullptr, flushes.fn());

    defaults.setValue("onboardingDone", true);
    defaults.waitForFlush();
    EXPECT_EQ(flushes.count(dir), 1u);
    EXPECT_EQ(flushes.count(dir.parent_path()), 1u); // gained "Tavro"
    EXPECT_EQ(flushes.count(home.root()), 1u);       // gained "config"
    {
        std::lock_guard lock(flushes.mutex);
        for (const auto& [flushed, text] : flushes.seen) {
            if (flushed == dir) {
                EXPECT_NE(text.find("onboardingDone=true"), std::string::npos) << text;
            }
        }
    }

    defaults.remove("onboardingDone");
    defaults.waitForFlush();
    EXPECT_EQ(flushes.count(dir), 2u);
    EXPECT_EQ(flushes.count(home.root()), 1u);
}

// A writer never waits for the disk, and writes made during a flush share
// the next one.
TEST(UserDefaultsTest, WritesDuringAFlushShareTheNextAndNeverWait)
{
    TempHome home;
    const auto dir = home.root() / "Tavro";
    fs::create_directories(dir);
    Flushes flushes;
    flushes.file = dir / "Tavro.conf";
    flushes.held = true;
    UserDefaults defaults(QString::fromStdString(flushes.file.string()), nullptr, flushes.fn());

    defaults.setValue("destination", "photos");
    flushes.waitFor(1);
    // The flush is held: these return all the same.
    for (const char* destination : {"folder", "both", "folder"})
        defaults.setValue("destination", destination);
    defaults.setValue("folderPath", "/media/card/Photos");
    EXPECT_EQ(defaults.string("destination"), "folder");
    flushes.release();
    defaults.waitForFlush();
    EXPECT_EQ(flushes.count(dir), 2u);
    std::lock_guard lock(flushes.mutex);
    EXPECT_NE(flushes.seen.back().second.find("folderPath=/media/card/Photos"), std::string::npos);
}
