// Frames over the in-memory pipe and over loopback TCP.

#include "WireRun.h"
#include "sync/FramedConnection.h"
#include "sync/MemoryPipe.h"
#include "sync/TcpByteStream.h"
#include "sync/WireConstants.h"
#include "sync/WireError.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

// Builds the four length bytes by hand, highest byte first, so the tests do not lean on frameBytes
// to check itself: 300 gives 0, 0, 1, 44.
Bytes header(std::uint32_t n)
{
    return {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Lets a test call a coroutine like a plain function: the value it returns comes back here, and
// what it throws comes out of this call, which the tests of failing reads rely on.
template <typename T> T run(asio::io_context& io, asio::awaitable<T> task)
{
    return test::runToEnd(io, std::move(task));
}

// conn sits on end a of the pipe and end b plays the phone, with no real socket and no second
// thread. The order of the fields matters: the pipe is built from io and conn from the pipe, so
// each must be declared after what it uses.
class FramedPipeTest : public ::testing::Test {
protected:
    asio::io_context io;
    MemoryPipe pipe = makeMemoryPipe(io.get_executor());
    FramedConnection conn{pipe.a};

    // What the phone end writes, raw.
    void peerWrites(const Bytes& bytes)
    {
        // The stream and the bytes go in as parameters, not captures: a coroutine keeps its
        // parameters in its own frame, while captures would live in the lambda, which is a
        // temporary here.
        run(io, [](std::shared_ptr<MemoryStream> s, Bytes b) -> asio::awaitable<int> {
            co_await s->writeAll(b);
            co_return 0;
        }(pipe.b, bytes));
    }
    Bytes readFrame() { return run(io, conn.readFrame()); }
    WireError readFrameError()
    {
        // Only a WireError counts as the expected failure; another exception goes on to the test.
        // A read that succeeds is turned into an exception too, so a caller never gets a made-up
        // error.
        try {
            readFrame();
        } catch (const WireError& e) {
            return e;
        }
        throw std::runtime_error("the read did not fail");
    }
    // Every frame the phone end can read now.
    std::vector<Bytes> peerFrames()
    {
        // The loop ends only through a WireError, so conn's side must have been ended first, as
        // cancel does; the frames gathered up to then are kept and returned.
        return run(io, [](std::shared_ptr<MemoryStream> s) -> asio::awaitable<std::vector<Bytes>> {
            FramedConnection peer(s);
            std::vector<Bytes> frames;
            try {
                for (;;)
                    frames.push_back(co_await peer.readFrame());
            } catch (const WireError&) {
            }
            co_return frames;
        }(pipe.b));
    }
};

} // namespace

TEST_F(FramedPipeTest, LengthLimitBoundaries)
{
    // The largest accepted body arrives whole.
    Bytes body(wire::kMaxFrameLength, 0x5a);
    // The ends differ from the filling, so a body that is shifted or cut by a byte does not
    // compare equal.
    body.front() = 1;
    body.back() = 2;
    Bytes frame = header(wire::kMaxFrameLength);
    frame.insert(frame.end(), body.begin(), body.end());
    peerWrites(frame);
    EXPECT_EQ(readFrame(), body);

    // One more byte is refused right after the header: no body byte is taken.
    Bytes tooLarge = header(wire::kMaxFrameLength + 1);
    // Ten bytes follow the refused header, so there is something that a wrong read would take.
    tooLarge.insert(tooLarge.end(), 10, 0xee);
    peerWrites(tooLarge);
    const WireError e = readFrameError();
    EXPECT_EQ(e.kind(), WireError::Kind::frameTooLarge);
    // Written as a number, not through the constant, so a changed limit shows up here: the largest
    // body is 8388672 bytes, which is 8 MiB and 64 bytes, and this is one more.
    EXPECT_EQ(e.length(), 8'388'673u);
    EXPECT_STREQ(e.what(), "Frame too large (8388673 bytes)");
    // Counts what b wrote and a has not taken yet: 14 bytes were sent, the 4 of the header are
    // gone and the 10 behind it remain.
    EXPECT_EQ(pipe.b->unreadByPeer(), 10u);
}

TEST_F(FramedPipeTest, LargestAnnouncedLengthIsRefusedToo)
{
    // All 32 bits set. Taken as a signed number this would be -1 and slip under an upper limit, so
    // the length has to stay unsigned all the way into the error.
    peerWrites(header(0xffffffffu));
    const WireError e = readFrameError();
    EXPECT_EQ(e.kind(), WireError::Kind::frameTooLarge);
    EXPECT_EQ(e.length(), 4'294'967'295u);
}

TEST_F(FramedPipeTest, EmptyBodyThenNextFrame)
{
    // A length of zero is a complete frame and not the end of the stream; the next header starts
    // right behind its four bytes.
    Bytes bytes = header(0);
    const Bytes next = header(3);
    bytes.insert(bytes.end(), next.begin(), next.end());
    bytes.insert(bytes.end(), {'a', 'b', 'c'});
    peerWrites(bytes);
    EXPECT_TRUE(readFrame().empty());
    EXPECT_EQ(readFrame(), text("abc"));
}

TEST_F(FramedPipeTest, ShortReadsStillGiveWholeFrames)
{
    // Each read now yields at most one byte, so the length prefix arrives in pieces as well as the
    // bodies.
    pipe.a->setMaxReadChunk(1);
    Bytes bytes;
    // The three frames make 7 + 4 + 9 = 20 bytes, all written before the first read, so the reader
    // must also stop exactly at the end of each frame.
    for (const std::string s : {"one", "", "three"}) {
        const Bytes h = header(static_cast<std::uint32_t>(s.size()));
        bytes.insert(bytes.end(), h.begin(), h.end());
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    peerWrites(bytes);
    EXPECT_EQ(readFrame(), text("one"));
    EXPECT_EQ(readFrame(), Bytes{});
    EXPECT_EQ(readFrame(), text("three"));
}

TEST_F(FramedPipeTest, PeerVanishingMidFrameIsClosed)
{
    struct Case {
        const char* name;
        Bytes sent;
    };
    // Announces eight bytes, of which only four are sent.
    Bytes halfBody = header(8);
    halfBody.insert(halfBody.end(), 4, 1);
    const std::vector<Case> cases = {
        {"nothing", {}},
        {"3 of the 4 length bytes", {0, 0, 0}},
        {"half of the body", halfBody},
    };
    for (const auto& c : cases) {
        // The write end is shut down in each case, so each needs a new pipe. peerWrites follows
        // the replaced member, but conn still holds the first pipe's end, hence the separate
        // connection.
        pipe = makeMemoryPipe(io.get_executor());
        FramedConnection fresh(pipe.a);
        peerWrites(c.sent);
        // Without this the read would wait for the rest of the frame instead of failing.
        pipe.b->shutdownWrite();
        try {
            run(io, fresh.readFrame());
            ADD_FAILURE() << c.name << ": read succeeded";
        } catch (const WireError& e) {
            EXPECT_EQ(e.kind(), WireError::Kind::closed) << c.name;
            EXPECT_STREQ(e.what(), "Connection closed");
        }
    }
}

// A peer that announces the largest frame and sends little must not make us
// set aside the announced length.
TEST_F(FramedPipeTest, ReceiveBufferFollowsArrivedBytes)
{
    // Announces 8388672 bytes and sends 100; the shutdown then ends the read, and the buffer may
    // not have grown past its initial size.
    Bytes bytes = header(wire::kMaxFrameLength);
    bytes.insert(bytes.end(), 100, 7);
    peerWrites(bytes);
    pipe.b->shutdownWrite();
    EXPECT_EQ(readFrameError().kind(), WireError::Kind::closed);
    EXPECT_LE(conn.receiveBufferSize(), wire::kInitialReceiveBuffer);
}

TEST_F(FramedPipeTest, ReadOfExactCount)
{
    // Nothing has been written yet, so a read of zero bytes must return without waiting for data.
    EXPECT_TRUE(run(io, conn.read(0)).empty());
    peerWrites(text("hello world"));
    // The bytes beyond the five asked for must stay available to the next read.
    EXPECT_EQ(run(io, conn.read(5)), text("hello"));
    EXPECT_EQ(run(io, conn.read(6)), text(" world"));
}

TEST_F(FramedPipeTest, WrittenFramesCarryTheBigEndianLength)
{
    run(io, conn.writeFrame(text("hi")));
    EXPECT_EQ(pipe.a->unreadByPeer(), 6u);
    // Uses read and not readFrame, so the length prefix itself can be compared.
    const Bytes raw = run(io, [](std::shared_ptr<MemoryStream> s) -> asio::awaitable<Bytes> {
        FramedConnection peer(s);
        co_return co_await peer.read(6);
    }(pipe.b));
    EXPECT_EQ(raw, (Bytes{0, 0, 0, 2, 'h', 'i'}));
    // A length above 255 fills two of the length bytes, 1 and 44, so their order is checked too.
    const Bytes framed = frameBytes(Bytes(300, 0));
    EXPECT_EQ(framed.size(), 304u);
    EXPECT_EQ(Bytes(framed.begin(), framed.begin() + 4), header(300));
}

// sendFrame returns while nothing runs the network at all, and the frames
// then leave in the order they were given, behind a writeFrame before them.
TEST(FramedSendTest, SendsNeverWaitAndKeepTheirOrder)
{
    asio::io_context io;
    auto pipe = makeMemoryPipe(io.get_executor(), 16); // a peer that reads slowly
    FramedConnection conn(pipe.a);
    // With its header this frame is 44 bytes, more than the 16 the pipe is made with, so its write
    // cannot finish until the peer reads.
    const Bytes first(40, 'F');

    std::exception_ptr firstError;
    bool firstDone = false;
    asio::co_spawn(io, conn.writeFrame(first), [&](std::exception_ptr e) {
        firstDone = true;
        firstError = e;
    });
    io.poll(); // the write has begun and waits for the slow peer
    EXPECT_FALSE(firstDone);
    for (int i = 0; i < 100; ++i)
        conn.sendFrame(text("frame " + std::to_string(i)));
    // The hundred frames just sent and the first one, which counts until its write is complete.
    EXPECT_EQ(conn.queuedFrames(), 101u);

    // Running the reader also runs the rest of io, so the stalled write and the queue behind it
    // move on as the peer makes room.
    const auto got = test::runToEnd(io, [](std::shared_ptr<MemoryStream> s) -> asio::awaitable<std::vector<Bytes>> {
        FramedConnection peer(s);
        std::vector<Bytes> got;
        for (int i = 0; i < 101; ++i)
            got.push_back(co_await peer.readFrame());
        co_return got;
    }(pipe.b));
    EXPECT_TRUE(firstDone);
    EXPECT_FALSE(firstError);
    ASSERT_EQ(got.size(), 101u);
    EXPECT_EQ(got[0], first);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(got[i + 1], text("frame " + std::to_string(i)));
    EXPECT_EQ(conn.queuedFrames(), 0u);
}

// Two threads sending at once (the session's task and the main thread) never
// interleave the bytes of their frames.
TEST(FramedSendTest, ConcurrentSendersGiveWellFormedFrames)
{
    asio::io_context io;
    // Keeps io.run() from returning whenever there is briefly nothing to do, such as before the
    // reader is started.
    auto work = asio::make_work_guard(io);
    auto pipe = makeMemoryPipe(io.get_executor(), 64);
    FramedConnection conn(pipe.a);
    std::thread network([&] { io.run(); });

    // A constant expression, so the reader's lambda can use it without a capture.
    constexpr int perThread = 500;
    // The coroutine runs on the network thread; the future lets the test thread wait for it with a
    // time limit.
    auto reader = asio::co_spawn(
        io,
        [](std::shared_ptr<MemoryStream> s) -> asio::awaitable<std::vector<Bytes>> {
            FramedConnection peer(s);
            std::vector<Bytes> got;
            for (int i = 0; i < 2 * perThread; ++i)
                got.push_back(co_await peer.readFrame());
            co_return got;
        }(pipe.b),
        asio::use_future);
    // Each body is one repeated letter, so a single byte from the other thread shows. Lengths
    // cycle from 1 to 50: i = 49 gives 50 and i = 50 gives 1 again.
    auto sender = [&](char tag) {
        for (int i = 0; i < perThread; ++i)
            conn.sendFrame(Bytes(static_cast<std::size_t>(1 + i % 50), static_cast<std::uint8_t>(tag)));
    };
    std::thread a(sender, 'a'), b(sender, 'b');
    a.join();
    b.join();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    const auto got = reader.get();
    // The network thread has to be out of io.run() and joined before conn, the pipe and io are
    // destroyed.
    work.reset();
    io.stop();
    network.join();

    int counts[2] = {0, 0};
    for (const auto& f : got) {
        ASSERT_FALSE(f.empty());
        ASSERT_TRUE(f[0] == 'a' || f[0] == 'b');
        // The whole body must consist of its first byte; the counts below then show that no frame
        // was lost.
        EXPECT_EQ(std::count(f.begin(), f.end(), f[0]), static_cast<long>(f.size()));
        ++counts[f[0] - 'a'];
    }
    EXPECT_EQ(counts[0], perThread);
    EXPECT_EQ(counts[1], perThread);
}

TEST_F(FramedPipeTest, CancelLetsQueuedFramesLeaveThenCloses)
{
    // io does not run between these two calls, so the frame has to survive the cancel; peerFrames
    // then ends because the stream does.
    conn.sendFrame(text("bye"));
    conn.cancel();
    const auto frames = peerFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], text("bye"));
    EXPECT_EQ(readFrameError().kind(), WireError::Kind::closed);
    EXPECT_THROW(run(io, conn.start()), WireError);
    // A send after the end is dropped quietly; a write reports it.
    conn.sendFrame(text("late"));
    EXPECT_THROW(run(io, conn.writeFrame(text("late"))), WireError);
}

TEST(HostTextTest, AddressForms)
{
    struct Case {
        asio::ip::address address;
        std::string host;
    };
    asio::ip::address_v6::bytes_type linkLocal{};
    // Built from bytes so that a scope id can be given. The expected text leaves the scope out,
    // unlike the address's own to_string.
    linkLocal[0] = 0xfe;
    linkLocal[1] = 0x80;
    linkLocal[15] = 1;
    const std::vector<Case> cases = {
        {asio::ip::make_address("192.168.1.20"), "192.168.1.20"},
        {asio::ip::make_address("::ffff:192.168.1.20"), "192.168.1.20"},
        {asio::ip::make_address("2001:db8::5"), "2001:db8::5"},
        {asio::ip::address_v6(linkLocal, 1), "fe80::1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostText(c.address), c.host) << c.address.to_string();
}

// IPv4 phones on the dual-stack listener were logged as "[::ffff:a.b.c.d]:port".
TEST(HostTextTest, EndpointForms)
{
    // An IPv6 address contains colons itself, so it needs the brackets to set the port apart; a
    // mapped IPv4 address is shown as plain IPv4 and gets none.
    const std::vector<std::pair<asio::ip::tcp::endpoint, std::string>> cases = {
        {{asio::ip::make_address("192.168.1.20"), 50122}, "192.168.1.20:50122"},
        {{asio::ip::make_address("::ffff:192.168.1.20"), 50122}, "192.168.1.20:50122"},
        {{asio::ip::make_address("2001:db8::5"), 50122}, "[2001:db8::5]:50122"},
    };
    for (const auto& [endpoint, text] : cases)
        EXPECT_EQ(endpointText(endpoint), text);
}

TEST(HostTextTest, IPv4PeerOfADualStackSocket)
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    asio::error_code ec;
    // The form with an error code lets a machine without IPv6 skip the test instead of failing it
    // with an exception.
    acceptor.open(asio::ip::tcp::v6(), ec);
    if (ec)
        GTEST_SKIP() << "no IPv6 here";
    // Must come before bind: a socket limited to IPv6 cannot be bound to a mapped IPv4 address.
    acceptor.set_option(asio::ip::v6_only(false));
    // Loopback only: the IPv4 loopback address in its mapped form.
    acceptor.bind({asio::ip::make_address("::ffff:127.0.0.1"), 0});
    acceptor.listen();
    asio::ip::tcp::socket phone(io);
    phone.connect({asio::ip::make_address("127.0.0.1"), acceptor.local_endpoint().port()});
    auto accepted = acceptor.accept();
    // Checks the premise first: if the peer did not arrive in mapped form, the lines below would
    // prove nothing.
    ASSERT_TRUE(accepted.remote_endpoint().address().to_v6().is_v4_mapped());
    const auto stream = std::make_shared<TcpByteStream>(std::move(accepted));
    EXPECT_EQ(stream->remoteHost(), "127.0.0.1");
    EXPECT_EQ(stream->remoteEndpoint(), "127.0.0.1:" + std::to_string(phone.local_endpoint().port()));
}

// Here phone is a plain blocking socket driven by the test thread, while conn's coroutines need io
// to run, either through runOnConn or on a thread of the test's own.
class FramedTcpTest : public ::testing::Test {
protected:
    asio::io_context io;
    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // SetUp asks the acceptor which one it got.
    asio::ip::tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
    asio::ip::tcp::socket phone{io};
    std::unique_ptr<FramedConnection> conn;

    void SetUp() override
    {
        // Connecting before accepting works on one thread because the system completes the
        // handshake for a listening socket by itself.
        phone.connect(acceptor.local_endpoint());
        conn = std::make_unique<FramedConnection>(std::make_shared<TcpByteStream>(acceptor.accept()));
    }
    template <typename T> T runOnConn(asio::awaitable<T> task) { return test::runToEnd(io, std::move(task)); }
};

TEST_F(FramedTcpTest, FramesAndPeerAddress)
{
    EXPECT_EQ(conn->remoteHost(), "127.0.0.1");
    EXPECT_EQ(conn->remoteEndpoint(), "127.0.0.1:" + std::to_string(phone.local_endpoint().port()));

    Bytes bytes = header(5);
    bytes.insert(bytes.end(), {'h', 'e', 'l', 'l', 'o'});
    asio::write(phone, asio::buffer(bytes));
    EXPECT_EQ(runOnConn(conn->readFrame()), text("hello"));

    // Mixes both ways of sending to show that they share one order. The last writeFrame also runs
    // io, so the sealed frame ahead of it is out before the blocking read starts.
    runOnConn(conn->writeFrame(text("ok")));
    conn->sendFrame(text("sealed"));
    runOnConn(conn->writeFrame(text("")));
    // Three headers of 4 bytes with bodies of 2, 6 and 0. The read returns only when all 20 bytes
    // are there.
    Bytes got(6 + 10 + 4);
    asio::read(phone, asio::buffer(got));
    Bytes expected = frameBytes(text("ok"));
    for (const auto& f : {frameBytes(text("sealed")), frameBytes({})})
        expected.insert(expected.end(), f.begin(), f.end());
    EXPECT_EQ(got, expected);
}

TEST_F(FramedTcpTest, PeerClosingMidFrameIsClosed)
{
    Bytes bytes = header(100);
    bytes.insert(bytes.end(), 10, 1);
    asio::write(phone, asio::buffer(bytes));
    phone.close();
    try {
        runOnConn(conn->readFrame());
        FAIL() << "read succeeded";
    } catch (const WireError& e) {
        EXPECT_EQ(e.kind(), WireError::Kind::closed);
    }
}

// Writing to a peer that is gone is an error for the writer, never a SIGPIPE
// that would end the whole process.
TEST_F(FramedTcpTest, WritesToAVanishedPeerFailWithoutSignal)
{
    phone.set_option(asio::socket_base::linger(true, 0)); // reset, not an orderly close
    phone.close();
    bool failed = false;
    // A write may still be accepted before the reset has been noticed, so the test tries up to 50
    // times and is content with one failure.
    for (int i = 0; i < 50 && !failed; ++i) {
        try {
            runOnConn(conn->writeFrame(Bytes(64 * 1024, 1)));
        } catch (const std::system_error&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    // Once broken, later sends are dropped without any fuss.
    conn->sendFrame(text("dropped"));
    EXPECT_EQ(conn->queuedFrames(), 0u);
}

// Frames sent while nobody writes go straight to the socket from the sending
// thread; the rest queue behind. Threads sending at once, faster than the
// peer reads, so that the socket takes only part of a frame at times, still
// give whole frames, each thread's in its order.
TEST_F(FramedTcpTest, SendsFromManyThreadsStayWholeAndInOrder)
{
    auto work = asio::make_work_guard(io);
    std::thread network([&] { io.run(); });

    constexpr int kThreads = 3, kFrames = 400;
    auto sender = [&](int tag) {
        for (int i = 0; i < kFrames; ++i) {
            // Sizes run from 8 to at most 40007, jumping from frame to frame: i = 1 gives 1005,
            // and i = 41 gives 885 because 40877 wraps at 40000. The minimum of 8 leaves room for
            // the frame's number and at least four tag bytes.
            Bytes body(static_cast<std::size_t>(8 + (i * 997) % 40'000), static_cast<std::uint8_t>(tag));
            // The number overwrites the first four bytes, so the tag is found from byte 4 on, and
            // the reader can take it from byte 7.
            std::memcpy(body.data(), &i, sizeof i);
            conn->sendFrame(body);
        }
    };
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back(sender, t);

    // The number expected next from each thread. Frames of different threads may mix in whatever
    // order, but within one thread no number may be skipped or repeated.
    int next[kThreads] = {};
    for (int n = 0; n < kThreads * kFrames; ++n) {
        Bytes length(4);
        // Reads the raw socket on the test thread while the senders are still at work, so the
        // socket fills and drains during the test.
        asio::read(phone, asio::buffer(length));
        const std::size_t size =
            (std::size_t(length[0]) << 24) | (std::size_t(length[1]) << 16) | (std::size_t(length[2]) << 8) | length[3];
        Bytes body(size);
        asio::read(phone, asio::buffer(body));
        ASSERT_GE(size, 8u);
        const int tag = body[7];
        ASSERT_LT(tag, kThreads);
        int i = 0;
        std::memcpy(&i, body.data(), sizeof i);
        EXPECT_EQ(i, next[tag]++) << "thread " << tag;
        // The size is worked out again from the frame's number, so a length that belongs to
        // another frame is noticed.
        EXPECT_EQ(size, static_cast<std::size_t>(8 + (i * 997) % 40'000));
        EXPECT_EQ(std::count(body.begin() + 4, body.end(), tag), static_cast<long>(size - 4));
    }
    for (auto& t : senders)
        t.join();
    // The peer can read the last bytes before the writer has run the
    // completion that takes the frame off the queue.
    for (int i = 0; i < 2000 && conn->queuedFrames() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    work.reset();
    io.stop();
    network.join();
    EXPECT_EQ(conn->queuedFrames(), 0u);
}
