/*
 * Lists the computer's interface addresses and picks the IPv4 ones worth offering to another
 * device on the network. Reading the system and choosing are separate steps joined by plain
 * InterfaceAddress values, so the choice depends on nothing but its input.
 */
#include "NetworkInterfaces.h"

#include <array>
#include <memory>
#include <string_view>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tavro {
namespace {

// Bridges and tunnels of containers, virtual machines and VPNs: a phone on the
// Wi-Fi cannot reach these addresses.
constexpr std::array<std::string_view, 6> kVirtualPrefixes{"docker", "veth", "virbr", "br-", "tun", "tap"};

// Matches by the start of the name: "docker0" and "br-1a2b" are virtual, while a bridge named
// "br0" is not.
bool isVirtual(std::string_view name)
{
    for (auto prefix : kVirtualPrefixes)
        if (name.starts_with(prefix))
            return true;
    return false;
}

} // namespace

std::vector<InterfaceAddress> systemInterfaceAddresses()
{
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0)
        return {};
    // Frees the whole system list on every way out, so the loop copies what it needs into the
    // entries.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(raw, &::freeifaddrs);

    std::vector<InterfaceAddress> entries;
    for (const ifaddrs* ifa = list.get(); ifa; ifa = ifa->ifa_next) {
        InterfaceAddress entry;
        entry.name = ifa->ifa_name ? ifa->ifa_name : "";
        entry.flags = ifa->ifa_flags;
        // An interface can be listed without an address; its entry then keeps family 0 and an
        // empty address.
        if (ifa->ifa_addr) {
            entry.family = ifa->ifa_addr->sa_family;
            // Stays 0 for families other than IPv4 and IPv6, which skips the conversion and leaves
            // the address text empty.
            socklen_t length = 0;
            if (entry.family == AF_INET)
                length = sizeof(sockaddr_in);
            else if (entry.family == AF_INET6)
                length = sizeof(sockaddr_in6);
            std::array<char, NI_MAXHOST> host{};
            if (length != 0
                && ::getnameinfo(ifa->ifa_addr, length, host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) == 0)
                entry.address = host.data();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> selectLocalIPv4Addresses(const std::vector<InterfaceAddress>& entries)
{
    std::vector<std::string> addresses;
    for (const auto& e : entries) {
        // An IPv4 entry whose conversion to text failed has nothing to offer and is dropped as
        // well.
        if (e.family != AF_INET || e.address.empty())
            continue;
        if (!(e.flags & IFF_UP) || (e.flags & IFF_LOOPBACK) || (e.flags & IFF_POINTOPOINT))
            continue;
        if (isVirtual(e.name))
            continue;
        addresses.push_back(e.address);
    }
    return addresses;
}

std::vector<std::string> localIPv4Addresses() { return selectLocalIPv4Addresses(systemInterfaceAddresses()); }

} // namespace tavro
