// The upload pipeline: frames reach the file and the digest in order, a
// session holds at most its few frames, and all sessions together at most
// the byte budget.

#include "sync/UploadPipeline.h"
#include "platform/Sha256.h"
#include "state/SupportFolder.h"
#include "support/TempHome.h"
#include "support/TestDisk.h"
#include "sync/IncomingUpload.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace tavro;
namespace fs = std::filesystem;

namespace {

Bytes sample(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 31 + seed + (i >> 11));
    return b;
}

// A frame as a connection would hand it over: the payload after a type byte.
FramedConnection::ReceiveBuffer frameOf(const Bytes& payload)
{
    FramedConnection::ReceiveBuffer buffer{std::make_unique<std::uint8_t[]>(payload.size() + 1), payload.size() + 1};
    buffer.data[0] = 2;
    std::copy(payload.begin(), payload.end(), buffer.data.get() + 1); // memcpy may not take an empty vector's null
    return buffer;
}

IncomingMeta metaFor(const Bytes& file)
{
    IncomingMeta meta;
    meta.hash = hexString(Sha256::hash(file));
    meta.size = static_cast<std::int64_t>(file.size());
    meta.name = "clip.mp4";
    return meta;
}

// Runs what is ready; a context that ran dry is stopped until restarted.
void pump(asio::io_context& io)
{
    io.restart();
    io.poll();
}

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Hands file to the pipeline in frames of these sizes, as a session would;
// counts the frames pushed and the most in flight.
asio::awaitable<void> pushFrames(UploadPipeline& pipeline, const std::shared_ptr<IncomingUpload>& upload,
                                 const Bytes& file, const std::vector<std::size_t>& sizes, int& pushed,
                                 std::size_t& most)
{
    std::size_t at = 0;
    for (const std::size_t n : sizes) {
        const Bytes payload(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        auto frame = frameOf(payload);
        co_await pipeline.reserve(frame.capacity);
        std::span<const std::uint8_t> body(frame.data.get() + 1, n);
        pipeline.push(upload, std::move(frame), body);
        ++pushed;
        most = std::max(most, pipeline.framesInFlight());
    }
}

class UploadPipelineTest : public ::testing::Test {
protected:
    test::TempHome home;
    asio::io_context session;
    asio::strand<asio::io_context::executor_type> strand = asio::make_strand(session);
};

TEST_F(UploadPipelineTest, FramesOfManySizesArriveInOrder)
{
    // Sizes around the write gathering and the write-behind step, so small
    // and large frames overtake each other on the workers if they can.
    const std::vector<std::size_t> sizes = {1,     17,      4096, 1 << 20, 3,       (1 << 20) + 1,
                                            65536, 5 << 20, 0,    12345,   9 << 20, 7};
    Bytes file;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Bytes part = sample(sizes[i], static_cast<std::uint8_t>(i));
        file.insert(file.end(), part.begin(), part.end());
    }
    auto upload = std::make_shared<IncomingUpload>(home.folders(), metaFor(file));
    asio::thread_pool workers(4);
    auto budget = std::make_shared<ByteBudget>(64 << 20);
    UploadPipeline pipeline(strand, workers.get_executor(), budget, 3);

    bool finished = false;
    std::size_t most = 0;
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
            int pushed = 0;
            co_await pushFrames(pipeline, upload, file, sizes, pushed, most);
            co_await pipeline.drain();
            finished = true;
        },
        asio::detached);
    session.run();
    ASSERT_TRUE(finished);
    EXPECT_LE(most, 3u);
    EXPECT_EQ(budget->held(), 0u);
    EXPECT_EQ(upload->received(), static_cast<std::int64_t>(file.size()));
    const auto outcome = upload->finish();
    ASSERT_EQ(outcome.kind, IncomingUpload::OutcomeKind::verified);
    EXPECT_EQ(readFile(outcome.file), file);
}

TEST_F(UploadPipelineTest, ASessionWaitsWhileItsFramesAreInFlight)
{
    const Bytes file = sample(8 * 1000, 1);
    auto upload = std::make_shared<IncomingUpload>(home.folders(), metaFor(file));
    asio::io_context workers; // run by hand: nothing is written until it is
    auto budget = std::make_shared<ByteBudget>(1 << 20);
    UploadPipeline pipeline(strand, workers.get_executor(), budget, 3);

    const std::vector<std::size_t> eight(8, 1000);
    int pushed = 0;
    bool drained = false;
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
            std::size_t most = 0;
            co_await pushFrames(pipeline, upload, file, eight, pushed, most);
            co_await pipeline.drain();
            drained = true;
        },
        asio::detached);

    pump(session);
    EXPECT_EQ(pushed, 3);
    EXPECT_EQ(budget->held(), 3 * 1001u);
    // One stage of the first frame is not enough: both must be through.
    workers.restart();
    workers.run_one();
    pump(session);
    EXPECT_EQ(pushed, 3);
    workers.restart();
    workers.run_one();
    pump(session);
    EXPECT_EQ(pushed, 4);
    // A finished frame's buffer is offered for the next read.
    EXPECT_TRUE(pipeline.recycle().data);

    while (!drained) {
        pump(workers);
        pump(session);
        ASSERT_LE(pipeline.framesInFlight(), 3u);
    }
    EXPECT_EQ(pushed, 8);
    EXPECT_EQ(budget->held(), 0u);
    EXPECT_EQ(upload->finish().kind, IncomingUpload::OutcomeKind::verified);
}

TEST_F(UploadPipelineTest, BudgetIsSharedInTheOrderAsked)
{
    ByteBudget budget(10);
    std::vector<std::string> got;
    auto take = [&](std::string who, std::size_t n) {
        asio::co_spawn(
            strand,
            [&, who, n]() -> asio::awaitable<void> {
                co_await budget.acquire(n);
                got.push_back(who);
            },
            asio::detached);
        pump(session);
    };
    take("a", 6);
    take("b", 6); // does not fit
    take("c", 1); // would fit, but waits behind b
    EXPECT_EQ(got, std::vector<std::string>({"a"}));
    budget.release(6);
    pump(session);
    EXPECT_EQ(got, std::vector<std::string>({"a", "b", "c"}));
    EXPECT_EQ(budget.held(), 7u);
    budget.release(7);

    // More than the whole budget passes alone, once nothing else is held.
    take("big", 25);
    EXPECT_EQ(got.back(), "big");
    take("after", 1);
    EXPECT_EQ(got.back(), "big");
    budget.release(25);
    pump(session);
    EXPECT_EQ(got.back(), "after");
}

TEST_F(UploadPipelineTest, AFailedWriteIsReportedOnceAndLaterFramesAreNotWritten)
{
    const Bytes file = sample(3000, 2);
    auto upload = std::make_shared<IncomingUpload>(home.folders(), metaFor(file));
    upload->closeHandle(); // every write now fails
    asio::thread_pool workers(2);
    UploadPipeline pipeline(strand, workers.get_executor(), std::make_shared<ByteBudget>(1 << 20), 3);

    const std::vector<std::size_t> three(3, 1000);
    std::vector<std::string> errors;
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
            int pushed = 0;
            std::size_t most = 0;
            co_await pushFrames(pipeline, upload, file, three, pushed, most);
            for (int i = 0; i < 2; ++i) {
                try {
                    co_await pipeline.drain();
                    errors.push_back("none");
                } catch (const std::system_error& e) {
                    errors.push_back(e.what());
                }
            }
        },
        asio::detached);
    session.run();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Could not write"), std::string::npos);
    EXPECT_EQ(errors[1], "none");
}

} // namespace
