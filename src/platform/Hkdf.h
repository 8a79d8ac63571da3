#pragma once
// HKDF with SHA-256 (RFC 5869, extract then expand).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavro {

// length bytes of output keying material; throws std::runtime_error only when
// OpenSSL itself fails (or length is above 255 * 32).
std::vector<std::uint8_t> hkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                                     std::span<const std::uint8_t> info, std::size_t length);
// The same into a caller's buffer (for secrets that must not be copied around).
void hkdfSha256Into(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                    std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

} // namespace tavro
