// The listener: port rule, advertised record, restart cycle, shared sets.

#include "SyncFixture.h"

#include "import/InFlightUploads.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::test;

namespace {

using ServerTest = SyncFixture;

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
    server->failListenerForTesting(std::make_error_code(std::errc::io_error));
    ASSERT_TRUE(pumpUntil([&] { return model->serverError().has_value(); }));
    EXPECT_EQ(*model->serverError(), "The sync service stopped: " + std::make_error_code(std::errc::io_error).message());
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

class TakenPortTest : public SyncFixture {
protected:
    int blocker = -1;
    SyncServer::Options options() override
    {
        // Someone else listens on the preferred port first.
        blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(SyncServer::kPreferredPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const bool bound = ::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (bound)
            ::listen(blocker, 1);
        // When something else already holds it, the test holds just as well.
        auto o = SyncFixture::options();
        o.preferredPort = SyncServer::kPreferredPort;
        return o;
    }
    void TearDown() override
    {
        SyncFixture::TearDown();
        if (blocker >= 0)
            ::close(blocker);
    }
};

TEST_F(TakenPortTest, ServerListensElsewhereAndThePortFollows)
{
    ASSERT_TRUE(model->serverPort());
    EXPECT_NE(port(), SyncServer::kPreferredPort);
    EXPECT_EQ(server->port(), port());
    EXPECT_TRUE(logHas("Listening on port " + std::to_string(port())));
    EXPECT_EQ(log().find("Could not create listener"), std::string::npos);
    EXPECT_FALSE(model->serverError());
    TestPhone phone;
    connect(phone);
}

} // namespace
