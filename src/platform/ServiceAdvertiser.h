#pragma once
// Announces one network service on the local network (DNS-SD). The sync
// server talks to this interface; tests hand it a fake that records calls.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavro {

struct ServiceRecord {
    std::string name; // shown to people; the advertiser may rename it on a clash
    std::string type; // "_tavro._tcp"
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt; // in this order

    bool operator==(const ServiceRecord&) const = default;
};

class ServiceAdvertiser {
public:
    virtual ~ServiceAdvertiser() = default;
    // Starts announcing the record, or replaces what is announced (a new
    // port). Any thread; never blocks on the network, never throws.
    virtual void advertise(const ServiceRecord& record) = 0;
};

} // namespace tavro
