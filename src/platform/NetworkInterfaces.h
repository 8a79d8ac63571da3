#pragma once
// This computer's local IPv4 addresses, as a phone on the same network can
// reach them: the "h" item of the pairing address.

#include <string>
#include <vector>

namespace tavro {

// One entry of the system's interface address list.
struct InterfaceAddress {
    std::string name;
    unsigned flags = 0;  // IFF_* flags of the interface
    int family = 0;      // AF_INET, AF_INET6, ...; AF_UNSPEC (0) for an entry without an address
    std::string address; // numeric host text; empty when it could not be converted
};

// The system's list (getifaddrs), in its order; empty when it cannot be read.
std::vector<InterfaceAddress> systemInterfaceAddresses();

// The addresses of the entries that are up, not loopback, not point-to-point,
// IPv4, and not on a container or virtual interface; in the given order,
// neither sorted nor de-duplicated.
std::vector<std::string> selectLocalIPv4Addresses(const std::vector<InterfaceAddress>& entries);

// selectLocalIPv4Addresses(systemInterfaceAddresses()).
std::vector<std::string> localIPv4Addresses();

} // namespace tavro
