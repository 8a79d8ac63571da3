// Stopping the camera thread at quit: what is queued, delayed jobs too, runs
// told it is shutting down; a job posted after the stop is told so at once;
// a job stuck in the camera library holds the stop only until its deadline.

#include "platform/CameraThread.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

TEST(CameraThreadTest, StopRunsWhatIsQueuedAsShuttingDownThenJoins)
{
    CameraThread thread;
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::pair<const char*, bool>> ran; // touched by one thread at a time
    thread.post([&](bool shuttingDown) {
        started.set_value();
        released.wait();
        ran.emplace_back("first", shuttingDown);
    });
    started.get_future().wait();
    thread.post([&](bool shuttingDown) { ran.emplace_back("queued", shuttingDown); });
    thread.postAfter(
        1h, [&](bool shuttingDown) { ran.emplace_back("delayed", shuttingDown); }, &thread);
    auto stopped = std::async(std::launch::async, [&] { return thread.stop(); });
    release.set_value();
    EXPECT_TRUE(stopped.get());
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0], std::make_pair("first", false));
    EXPECT_EQ(ran[2], std::make_pair("delayed", true));

    bool late = false;
    thread.post([&](bool shuttingDown) { late = shuttingDown; }); // on this thread, at once
    EXPECT_TRUE(late);
}

TEST(CameraThreadTest, StuckJobHoldsTheStopOnlyUntilTheDeadline)
{
    CameraThread thread;
    std::promise<void> started, release;
    thread.post([&, released = release.get_future().share()](bool) {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    EXPECT_FALSE(thread.stop(std::chrono::steady_clock::now()));
    release.set_value();
    EXPECT_TRUE(thread.stop(std::chrono::steady_clock::now() + 10s));
}

} // namespace
