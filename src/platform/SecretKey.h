#pragma once
// 32 secret bytes (an AES-256 key, an ECDH shared secret) that wipe themselves.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tavro {

class SecretKey {
public:
    static constexpr std::size_t size = 32;

    SecretKey() { bytes_.fill(0); }
    explicit SecretKey(std::span<const std::uint8_t, size> bytes);
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey(); // OPENSSL_cleanse

    std::span<const std::uint8_t, size> bytes() const { return bytes_; }
    std::span<std::uint8_t, size> mutableBytes() { return bytes_; }
    bool operator==(const SecretKey& other) const; // constant time

private:
    std::array<std::uint8_t, size> bytes_;
};

} // namespace tavro
