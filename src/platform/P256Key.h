#pragma once
// A P-256 key-agreement private key, hiding OpenSSL from the rest of the app.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace tavro {

class P256PrivateKey {
public:
    // A fresh random key; nullopt only when the random source fails.
    static std::optional<P256PrivateKey> generate();
    // From the 32-byte big-endian scalar; nullopt unless it is a valid key (1 <= d < n).
    static std::optional<P256PrivateKey> fromRaw(std::span<const std::uint8_t> scalar);

    P256PrivateKey(const P256PrivateKey&);
    P256PrivateKey& operator=(const P256PrivateKey&);
    P256PrivateKey(P256PrivateKey&&) noexcept;
    P256PrivateKey& operator=(P256PrivateKey&&) noexcept;
    ~P256PrivateKey();

    // The scalar, always 32 bytes (a short scalar is padded with leading zeros).
    std::vector<std::uint8_t> rawRepresentation() const;
    // The public key as a 65-byte uncompressed X9.63 point (0x04 || X || Y).
    std::vector<std::uint8_t> publicKeyX963() const;

    // The underlying key, for the crypto code that needs it. Owned by this object.
    EVP_PKEY* evpKey() const { return key_; }

private:
    explicit P256PrivateKey(EVP_PKEY* key) : key_(key) {}
    EVP_PKEY* key_ = nullptr;
};

} // namespace tavro
