/*
 * Checks which of the machine's addresses are offered as local IPv4 addresses. The choice is a
 * function from a list of interface entries to address strings, so most cases use entries made by
 * hand and need no such hardware. The last test reads the real interfaces and compares the raw
 * list with the chosen one.
 */
#include "platform/NetworkInterfaces.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

using namespace tavro;

namespace {

// The flags of an ordinary working interface. Rows that use it and are still refused must fail for
// another reason.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST;

struct RuleCase {
    const char* what;
    InterfaceAddress entry;
    bool listed;
};

} // namespace

TEST(NetworkInterfacesTest, RuleKeepsOnlyReachableIPv4Interfaces)
{
    // From docker0 on, flags and family equal those of the accepted rows, so name or address has
    // to decide. br0 stays, while br-0f1e2d3c4b5a is dropped.
    const RuleCase cases[] = {
        {"wired", {"eth0", kUp, AF_INET, "192.168.1.20"}, true},
        {"predictable name", {"enp3s0", kUp, AF_INET, "10.0.0.7"}, true},
        {"wi-fi", {"wlp2s0", kUp, AF_INET, "192.168.1.21"}, true},
        {"bridge of the host", {"br0", kUp, AF_INET, "192.168.2.1"}, true},
        {"down", {"eth1", IFF_BROADCAST, AF_INET, "192.168.3.1"}, false},
        {"loopback", {"lo", IFF_UP | IFF_LOOPBACK | IFF_RUNNING, AF_INET, "127.0.0.1"}, false},
        {"point-to-point", {"wg0", IFF_UP | IFF_POINTOPOINT | IFF_RUNNING, AF_INET, "10.8.0.2"}, false},
        {"ipv6", {"eth0", kUp, AF_INET6, "fe80::1"}, false},
        {"link layer entry", {"eth0", kUp, AF_PACKET, ""}, false},
        {"no address", {"eth0", kUp, AF_UNSPEC, ""}, false},
        {"address not converted", {"eth0", kUp, AF_INET, ""}, false},
        {"docker", {"docker0", kUp, AF_INET, "172.17.0.1"}, false},
        {"veth", {"veth1a2b3c", kUp, AF_INET, "169.254.1.1"}, false},
        {"libvirt", {"virbr0", kUp, AF_INET, "192.168.122.1"}, false},
        {"compose network", {"br-0f1e2d3c4b5a", kUp, AF_INET, "172.18.0.1"}, false},
        {"tun", {"tun0", kUp, AF_INET, "10.9.0.1"}, false},
        {"tap", {"tap0", kUp, AF_INET, "10.10.0.1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = selectLocalIPv4Addresses({c.entry});
        EXPECT_EQ(got.size(), c.listed ? 1u : 0u);
        // EXPECT_EQ does not stop the test, so front() must be kept from an empty list.
        if (c.listed && !got.empty()) {
            EXPECT_EQ(got.front(), c.entry.address);
        }
    }
}

TEST(NetworkInterfacesTest, KeepsSystemOrderAndEveryAddress)
{
    // Nothing is sorted, grouped or merged: wlan0's .20 stays ahead of its .9 with br0 between
    // them, and the repeated br0 entry comes out twice.
    const std::vector<InterfaceAddress> entries = {
        {"lo", IFF_UP | IFF_LOOPBACK, AF_INET, "127.0.0.1"},
        {"wlan0", kUp, AF_INET, "192.168.1.20"},
        {"docker0", kUp, AF_INET, "172.17.0.1"},
        {"br0", kUp, AF_INET, "192.168.2.1"},
        {"wlan0", kUp, AF_INET, "192.168.1.9"},
        {"br0", kUp, AF_INET, "192.168.2.1"},
    };
    EXPECT_EQ(selectLocalIPv4Addresses(entries),
              (std::vector<std::string>{"192.168.1.20", "192.168.2.1", "192.168.1.9", "192.168.2.1"}));
    EXPECT_TRUE(selectLocalIPv4Addresses({}).empty());
}

TEST(NetworkInterfacesTest, SystemListConvertsAddressesAndNeverListsLoopback)
{
    const auto entries = systemInterfaceAddresses();
    const bool loopbackSeen = std::any_of(entries.begin(), entries.end(), [](const InterfaceAddress& e) {
        return e.family == AF_INET && e.address == "127.0.0.1" && (e.flags & IFF_LOOPBACK);
    });
    // Loopback must be in the raw list first; otherwise its absence below would prove nothing
    // about the selection.
    EXPECT_TRUE(loopbackSeen);
    const auto addresses = localIPv4Addresses();
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), "127.0.0.1"), 0);
}
