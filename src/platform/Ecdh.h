#pragma once
// P-256 key agreement: the raw 32-byte X coordinate of the shared point.

#include "platform/P256Key.h"
#include "platform/SecretKey.h"

#include <cstdint>
#include <optional>
#include <span>

namespace tavro {

// True for a 65-byte uncompressed X9.63 point (first byte 0x04) on P-256.
bool isValidP256PublicKey(std::span<const std::uint8_t> x963);

// nullopt when the peer key is not such a point (or OpenSSL fails).
std::optional<SecretKey> ecdhP256(const P256PrivateKey& privateKey, std::span<const std::uint8_t> peerX963);

} // namespace tavro
