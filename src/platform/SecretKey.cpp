/*
 * Copies, compares and wipes the key's bytes.
 */
#include "SecretKey.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace tavro {

SecretKey::SecretKey(std::span<const std::uint8_t, size> bytes)
{
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

// A plain fill of memory about to die could be optimized away.
SecretKey::~SecretKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

bool SecretKey::operator==(const SecretKey& other) const
{
    return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), size) == 0;
}

} // namespace tavro
