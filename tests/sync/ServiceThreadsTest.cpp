// Stopping the service threads at quit: a job that does not end holds the
// stop no longer than its deadline, work not begun is dropped, and threads
// that have ended are joined.

#include "sync/ServiceThreads.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <vector>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

// A job that runs until the test lets it go.
struct HeldJob {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    auto job()
    {
        return [this] {
            started.set_value();
            released.wait();
        };
    }
};

TEST(ServiceThreadsTest, IdleThreadsAreAllJoined)
{
    ServiceThreads threads({2, 3});
    EXPECT_EQ(threads.stop(std::chrono::steady_clock::now() + 10s), 0u);
    // Once stopped, nothing posted runs any more.
    std::atomic<bool> ran = false;
    asio::post(threads.blocking(), [&] { ran = true; });
    asio::post(threads.connections(), [&] { ran = true; });
    asio::post(threads.network(), [&] { ran = true; });
    EXPECT_EQ(threads.stop(std::chrono::steady_clock::now()), 0u);
    EXPECT_FALSE(ran);
}

TEST(ServiceThreadsTest, StuckJobHoldsTheStopOnlyUntilTheDeadline)
{
    ServiceThreads threads({1, 1});
    HeldJob held;
    std::atomic<bool> queuedRan = false;
    asio::post(threads.blocking(), held.job());
    held.started.get_future().wait();
    asio::post(threads.blocking(), [&] { queuedRan = true; }); // waits behind it

    // Each stop returns at its deadline while the job runs, and soon names
    // only the thread still in it: the idle ones end at once.
    std::size_t busy = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    do
        busy = threads.stop(std::chrono::steady_clock::now() + 10ms);
    while (busy > 1 && std::chrono::steady_clock::now() < giveUp);
    EXPECT_EQ(busy, 1u);

    // Let go, the job's thread ends and is joined; what was queued behind
    // it never runs.
    held.release.set_value();
    EXPECT_EQ(threads.stop(std::chrono::steady_clock::now() + 10s), 0u);
    EXPECT_FALSE(queuedRan);
}

TEST(ServiceThreadsTest, StopWaitsForAJobThatEndsInTime)
{
    ServiceThreads threads({1, 2});
    HeldJob held;
    std::atomic<bool> finished = false;
    asio::post(threads.blocking(), [&] {
        held.job()();
        finished = true;
    });
    held.started.get_future().wait();
    auto stopped = std::async(std::launch::async, [&] { return threads.stop(std::chrono::steady_clock::now() + 60s); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout) << "the stop waits for the job";
    held.release.set_value();
    EXPECT_EQ(stopped.get(), 0u);
    EXPECT_TRUE(finished);
}

} // namespace

// A new connection goes to a thread serving the fewest sessions, so that
// phones share a thread only once every thread serves one.
TEST(ServiceThreadsTest, ConnectionsGoWhereFewestSessionsAre)
{
    ServiceThreads threads({3, 1});
    std::vector<asio::io_context*> picked;
    std::vector<std::shared_ptr<const ServiceThreads::Seat>> seats;
    for (int i = 0; i < 3; ++i) {
        picked.push_back(&threads.connections());
        seats.push_back(threads.seat(*picked.back()));
    }
    EXPECT_EQ(std::set<asio::io_context*>(picked.begin(), picked.end()).size(), 3u);
    for (const auto& s : seats)
        EXPECT_TRUE(s->alone());

    auto fourth = threads.seat(threads.connections());
    EXPECT_FALSE(fourth->alone());
    fourth.reset();
    seats[1].reset();
    EXPECT_EQ(&threads.connections(), picked[1]);
    for (const int i : {0, 2})
        EXPECT_TRUE(seats[static_cast<std::size_t>(i)]->alone());

    // A context that is not one of these never counts as its session's own.
    asio::io_context notOurs;
    EXPECT_FALSE(threads.seat(notOurs)->alone());
}
