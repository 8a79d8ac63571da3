#pragma once
// A pairing offer: a one-time token, the "tavro://pair?..." address that the
// QR code carries, and when the token stops being accepted.

#include "state/Records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavro {

struct MacIdentity;

struct PairingOffer {
    std::string token; // 16 random bytes, base64url without padding
    std::string uri;
    Date expires{};

    bool operator==(const PairingOffer&) const = default;
};

} // namespace tavro
