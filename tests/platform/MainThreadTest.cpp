/*
 * Checks that work handed over from another thread runs on the Qt main thread and that its result
 * or exception comes back, for a blocking call and for an asio coroutine. The test body is the
 * main thread, so it has to pump events while the other side waits. Each test therefore starts the
 * other thread, pumps until done is set, joins, and only then reads the plain variables; joining
 * first would leave the handed-over work waiting.
 */
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tavro;

namespace {

// Runs the Qt event loop until done is set (or a generous limit passes).
void pumpUntil(const std::atomic<bool>& done)
{
    QElapsedTimer t;
    t.start();
    // Each pass is limited to about 10 ms, so done is looked at again even while events keep
    // coming.
    while (!done && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(MainThread, CallOnMainRunsThereAndReturns)
{
    EXPECT_TRUE(isMainThread());
    EXPECT_EQ(callOnMain([] { return 7; }), 7); // directly, no deadlock

    std::atomic<bool> done{false};
    bool ranOnMain = false;
    int result = 0;
    std::string error;
    std::thread worker([&] {
        result = callOnMain([&] {
            ranOnMain = isMainThread();
            return 42;
        });
        try {
            // The return type is spelled out because a body that only throws would be deduced as
            // void.
            callOnMain([]() -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // Set last, so the main thread keeps pumping through both calls.
        done = true;
    });
    pumpUntil(done);
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(error, "boom");
}

// Captured values must survive the hop intact (they once were destroyed twice).
TEST(MainThread, OnMainKeepsCapturedValues)
{
    asio::io_context io;
    std::atomic<bool> done{false};
    std::vector<std::string> results;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (int i = 0; i < 50; ++i) {
                // The text changes each round, and i % 26 starts again at 'a' when i is 26, so a
                // value mixed up with its neighbour's would show.
                auto text = std::make_shared<std::string>(std::string(100, char('a' + i % 26)));
                auto op = [text] { return *text + "!"; };
                std::string got = co_await onMain(op);
                results.push_back(std::move(got));
            }
            done = true;
        },
        asio::detached);
    std::thread net([&] { io.run(); });
    pumpUntil(done);
    net.join();
    ASSERT_EQ(results.size(), 50u);
    EXPECT_EQ(results[3], std::string(100, 'd') + "!");
}

TEST(MainThread, OnMainResumesTheCoroutineOnItsExecutor)
{
    asio::io_context io;
    std::atomic<bool> done{false};
    bool ranOnMain = false, resumedOffMain = false;
    std::string result, error;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            result = co_await onMain([&] {
                ranOnMain = isMainThread();
                return std::string("hello");
            });
            // Without the hop back, the rest of the coroutine would go on running on the main
            // thread.
            resumedOffMain = !isMainThread();
            try {
                co_await onMain([] { throw std::runtime_error("bad"); });
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            done = true;
        },
        asio::detached);
    std::thread net([&] { io.run(); });
    pumpUntil(done);
    net.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(resumedOffMain);
    EXPECT_EQ(result, "hello");
    EXPECT_EQ(error, "bad");
}
