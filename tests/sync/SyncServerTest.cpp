// The listener: port rule, advertised record, restart cycle, shared sets.

#include "SyncFixture.h"

#include "import/InFlightUploads.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::test;

namespace {

using ServerTest = SyncFixture;

// Breaks the listening socket on port from outside, as the system would: its
// waiting accept then fails with EINVAL. False when there is none.
bool breakListener(std::uint16_t port)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_storage address{};
        socklen_t addressSize = sizeof address;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) != 0)
            continue;
        const std::uint16_t bound = address.ss_family == AF_INET6
            ? ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port)
            : ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
        if (bound == port)
            return ::shutdown(fd, SHUT_RDWR) == 0;
    }
    return false;
}

const std::string brokenListener = std::make_error_code(std::errc::invalid_argument).message();

TEST_F(ServerTest, AdvertisesExactlyIdAndVersion)
{
    ASSERT_TRUE(pumpUntil([&] { return !advertiser->all().empty(); }));
    const ServiceRecord r = advertiser->all().back();
    EXPECT_EQ(r.name, "Test Mac");
    EXPECT_EQ(r.type, "_tavro._tcp");
    EXPECT_EQ(r.port, port());
    EXPECT_EQ(r.txt, (std::vector<std::pair<std::string, std::string>>{{"id", model->identity().id}, {"v", "1"}}));
    EXPECT_TRUE(logHas("Listening on port " + std::to_string(port())));
}

TEST_F(ServerTest, FailedListenerOnAnyPortShowsTheErrorAndStartsAgain)
{
    const auto before = advertiser->all().size();
    ASSERT_TRUE(breakListener(port()));
    ASSERT_TRUE(pumpUntil([&] { return model->serverError().has_value(); }));
    EXPECT_EQ(*model->serverError(), "The sync service stopped: " + brokenListener);
    EXPECT_TRUE(logHas("Listener failed: "));
    // After the restart delay a new listener is ready, the error is cleared
    // and the new port advertised.
    ASSERT_TRUE(pumpUntil([&] { return !model->serverError() && model->serverPort(); }));
    EXPECT_GT(advertiser->all().size(), before);
    EXPECT_EQ(advertiser->all().back().port, port());

    TestPhone phone;
    connect(phone);
}

TEST_F(ServerTest, TwoPhonesShareOneInFlightSet)
{
    TestPhone a, b;
    b.id = "phone-2";
    connect(a);
    connect(b);
    EXPECT_EQ(server->sessionCount(), 2u);
    EXPECT_EQ(model->connected().size(), 2u);
    server->inFlight()->insert(std::string(64, 'a'));
    auto busy = b.request({{"t", "begin"}, {"hash", std::string(64, 'a')}, {"size", 1}, {"name", "x"}});
    ASSERT_TRUE(busy);
    EXPECT_EQ((*busy)["error"], "busy");
}

// Quit: no connection is taken any more, every session ends and tells the
// model so, the advertiser is let go, and nothing starts the listener again.
TEST_F(ServerTest, StopEndsEverySessionAndListensNoMore)
{
    TestPhone a, b;
    b.id = "phone-2";
    connect(a);
    connect(b);
    const std::uint16_t listened = port();
    server->stop();
    EXPECT_TRUE(a.waitClosed());
    EXPECT_TRUE(b.waitClosed());
    ASSERT_TRUE(pumpUntil([&] { return server->sessionCount() == 0 && model->connected().empty(); }));
    EXPECT_EQ(server->port(), 0);
    EXPECT_EQ(advertiser.use_count(), 1);
    TestPhone late;
    EXPECT_FALSE(late.connect(listened));

    server->start(SyncServer::kAnyPort);
    server->stop(); // twice is harmless
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(server->port(), 0);
}

// Lowers this process's soft descriptor limit and takes every descriptor
// left under it; both are given back when it goes. Other threads of the
// process open and close files now and then (the log, the model's saves):
// a watcher takes each descriptor they give back, or a listener could get it.
// The watcher starts before the limit is lowered: the sanitizers' runtime
// needs descriptors to check a thread as it starts and as it ends.
class DescriptorsExhausted {
public:
    DescriptorsExhausted()
    {
        std::atomic<bool> running{false};
        watcher_ = std::thread([this, &running] {
            running = true;
            for (;;) {
                {
                    std::lock_guard lock(mutex_);
                    if (done_)
                        return;
                    if (taking_)
                        takeAll();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        while (!running)
            std::this_thread::yield();
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, openCount() + 32);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        hold();
    }
    ~DescriptorsExhausted()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
            for (int fd : held_)
                ::close(fd);
            ::setrlimit(RLIMIT_NOFILE, &saved_);
        }
        // Only now: the thread's end is checked by the sanitizers too.
        watcher_.join();
    }
    // Gives n descriptors back, and stops taking those others give back
    // until hold().
    void spare(std::size_t n)
    {
        std::lock_guard lock(mutex_);
        taking_ = false;
        for (; n > 0 && !held_.empty(); --n) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    // Takes every descriptor left, and each one given back from now on.
    void hold()
    {
        std::lock_guard lock(mutex_);
        takeAll();
        taking_ = true;
    }

private:
    void takeAll()
    {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(fd);
    }
    static rlim_t openCount()
    {
        rlim_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    }
    rlimit saved_{};
    std::vector<int> held_;
    std::mutex mutex_;
    bool taking_ = false;
    bool done_ = false;
    std::thread watcher_;
};

// An accept that ran out of descriptors took the whole service down, and
// the restart at the same limit gave up for good.
TEST_F(ServerTest, AcceptWithoutDescriptorsKeepsTheListener)
{
    TestPhone phone;
    pair(phone);
    const std::uint16_t before = port();
    {
        DescriptorsExhausted full;
        full.spare(1); // the phone's own socket; none left for the accept
        ASSERT_TRUE(phone.connect(before));
        full.hold();
        pumpUntil([] { return false; }, 400ms); // a few tries meanwhile
        EXPECT_EQ(server->port(), before);
    }
    // The connection waited in the backlog and is taken at the next try.
    auto ok = phone.hello(macKey());
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["t"], "hello_ok");
    auto pong = phone.request({{"t", "ping"}});
    ASSERT_TRUE(pong);
    EXPECT_EQ(port(), before);
    EXPECT_FALSE(model->serverError());
    const std::string text = log();
    const std::string line = std::string("Could not accept a connection: ") + std::strerror(EMFILE);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)); // once for the whole run of failures
    EXPECT_EQ(text.find("Listener failed"), std::string::npos);
}

class SlowRestartTest : public SyncFixture {
protected:
    SyncServer::Options options() override
    {
        auto o = SyncFixture::options();
        // Long enough that the descriptors are taken before the first
        // restart even on a loaded machine.
        o.restartDelay = std::chrono::milliseconds(1500);
        return o;
    }
};

TEST_F(SlowRestartTest, RestartWithoutDescriptorsKeepsTrying)
{
    ASSERT_TRUE(breakListener(port()));
    ASSERT_TRUE(pumpUntil([&] { return model->serverError().has_value(); }));
    {
        DescriptorsExhausted full; // the failed listener's descriptor too
        ASSERT_TRUE(pumpUntil([&] { return model->serverError() == "Couldn't start the sync service."; }));
        pumpUntil([] { return false; }, 3200ms); // more restarts fail meanwhile
        EXPECT_FALSE(model->serverPort());
    }
    ASSERT_TRUE(pumpUntil([&] { return !model->serverError() && model->serverPort(); }));
    TestPhone phone;
    connect(phone);
    const std::string text = log();
    EXPECT_NE(text.find("Could not create listener: "), std::string::npos);
    EXPECT_EQ(text.find("Could not create listener: "), text.rfind("Could not create listener: "));
}

class BoundedServerTest : public SyncFixture {
protected:
    SyncServer::Options options() override
    {
        auto o = SyncFixture::options();
        o.maxUnauthenticated = 4;
        return o;
    }
};

// Idle connections from anyone held their descriptors until the handshake
// deadline, without bound.
TEST_F(BoundedServerTest, OldestUnprovenConnectionsAreClosedFirst)
{
    std::vector<std::unique_ptr<TestPhone>> idle;
    auto openIdle = [&] {
        idle.push_back(std::make_unique<TestPhone>());
        return idle.back()->connect(port());
    };
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(openIdle());
        ASSERT_TRUE(pumpUntil([&] { return server->unauthenticatedCount() == i + 1; }));
    }
    ASSERT_TRUE(openIdle());
    EXPECT_TRUE(idle[0]->waitClosed(3s));
    EXPECT_EQ(server->unauthenticatedCount(), 4u);

    // A paired phone's connection counts until its first sealed frame opens;
    // after that no flood pushes it out.
    TestPhone phone;
    connect(phone);
    EXPECT_TRUE(idle[1]->waitClosed(3s));
    ASSERT_TRUE(pumpUntil([&] { return server->unauthenticatedCount() == 3; }));
    ASSERT_TRUE(openIdle());
    ASSERT_TRUE(pumpUntil([&] { return server->unauthenticatedCount() == 4; }));
    for (std::size_t next = 2; next < 6; ++next) {
        ASSERT_TRUE(openIdle());
        EXPECT_TRUE(idle[next]->waitClosed(3s)) << next;
    }
    auto pong = phone.request({{"t", "ping"}});
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["t"], "pong");
    EXPECT_EQ(server->unauthenticatedCount(), 4u);
    EXPECT_FALSE(idle.back()->waitClosed(100ms));
}

// Someone else listens on a loopback port: the socket, -1 when it could not
// (then something else already holds the port, which holds it just as well).
int occupy(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A loopback port that nothing listens on now.
std::uint16_t freePort()
{
    const int fd = occupy(0);
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class TakenPortTest : public SyncFixture {
protected:
    std::vector<int> blockers;
    std::uint16_t preferred = SyncServer::kPreferredPort;
    std::uint16_t lastPort = SyncServer::kAnyPort;
    bool preferredTaken = true;
    SyncServer::Options options() override
    {
        if (preferredTaken)
            blockers.push_back(occupy(SyncServer::kPreferredPort));
        auto o = SyncFixture::options();
        o.preferredPort = preferred;
        o.lastPort = lastPort;
        return o;
    }
    void SetUp() override {}
    void start() { SyncFixture::SetUp(); }
    void TearDown() override
    {
        SyncFixture::TearDown();
        for (int fd : blockers)
            if (fd >= 0)
                ::close(fd);
    }
};

TEST_F(TakenPortTest, ServerListensElsewhereAndThePortFollows)
{
    start();
    ASSERT_TRUE(model->serverPort());
    EXPECT_NE(port(), SyncServer::kPreferredPort);
    EXPECT_EQ(server->port(), port());
    EXPECT_TRUE(logHas("Listening on port " + std::to_string(port())));
    EXPECT_EQ(log().find("Could not create listener"), std::string::npos);
    EXPECT_FALSE(model->serverError());
    TestPhone phone;
    connect(phone);
    EXPECT_EQ(model->lastPort(), port()) << "kept for the next launch";
}

// A phone paired while 47813 was taken knows only the port of its QR code:
// the next launch listens there again rather than on a new random port.
TEST_F(TakenPortTest, PreferredTakenListensOnTheLastPort)
{
    lastPort = freePort();
    start();
    EXPECT_EQ(port(), lastPort);
    EXPECT_EQ(model->lastPort(), lastPort);
    EXPECT_FALSE(model->serverError());
    TestPhone phone;
    connect(phone);
}

TEST_F(TakenPortTest, LastPortTakenToo)
{
    lastPort = freePort();
    blockers.push_back(occupy(lastPort));
    start();
    EXPECT_NE(port(), SyncServer::kPreferredPort);
    EXPECT_NE(port(), lastPort);
    EXPECT_EQ(model->lastPort(), port()) << "the new port is the one kept";
    EXPECT_FALSE(model->serverError());
}

// The order holds for a listener that fails too: preferred, last, any. (A
// preferred port of the test's own: 47813 may be anyone's on this machine.)
TEST_F(TakenPortTest, ListenerFailingOnThePreferredPortMovesToTheLastPort)
{
    preferredTaken = false;
    preferred = freePort();
    lastPort = freePort();
    start();
    ASSERT_EQ(port(), preferred);
    EXPECT_EQ(model->lastPort(), 0) << "the preferred port is not kept";
    ASSERT_TRUE(breakListener(port()));
    ASSERT_TRUE(pumpUntil([&] { return port() == lastPort; }));
    EXPECT_FALSE(model->serverError());
    ASSERT_TRUE(breakListener(port()));
    ASSERT_TRUE(pumpUntil([&] { return port() && port() != lastPort; }));
    EXPECT_NE(port(), preferred);
    EXPECT_EQ(model->lastPort(), port());
}

} // namespace
