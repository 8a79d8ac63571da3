// The built app, twice, while another program holds port 47813: the second
// launch listens on the port of the first, the one a phone paired then knows.

#include "support/AppProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <regex>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

// The port of the last "Listening on port" line once there are `count`; 0 before.
int listeningPort(const fs::path& log, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::regex line(R"(Listening on port (\d+))");
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = readText(log);
        std::vector<int> ports;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            ports.push_back(std::stoi((*it)[1]));
        if (ports.size() >= count)
            return ports.back();
        QThread::msleep(20);
    }
    return 0;
}

TEST(PortAcrossLaunches, SecondLaunchListensWhereTheFirstDid)
{
    // Every address, both families: the app listens on all of them.
    const int blocker = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int off = 0;
    ::setsockopt(blocker, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    // As the app does: connections of earlier runs left in TIME_WAIT do not count.
    const int on = 1;
    ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(47813);
    addr.sin6_addr = in6addr_any;
    // Other tests' apps take the port for a moment at a time: wait for it,
    // since one of theirs that lets go would let the first launch have it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "port 47813 stayed taken";
        QThread::msleep(20);
    }
    ASSERT_EQ(::listen(blocker, 1), 0);

    TempHome home;
    const fs::path log = home.support() / "tavro.log";
    int ports[2] = {};
    for (std::size_t launch = 0; launch < 2; ++launch) {
        QProcess app;
        ASSERT_TRUE(startApp(app, appEnvironment(home)));
        ports[launch] = listeningPort(log, launch + 1);
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(10000));
        ASSERT_NE(ports[launch], 0) << readText(log);
    }
    ::close(blocker);
    EXPECT_NE(ports[0], 47813);
    EXPECT_EQ(ports[1], ports[0]) << readText(log);
}

} // namespace
