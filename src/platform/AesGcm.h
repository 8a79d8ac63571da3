#pragma once
// AES-256-GCM with 12-byte nonces, 16-byte tags and no additional data.
// One object keeps its OpenSSL contexts keyed, so each frame costs no setup.
// Not for two threads at once: give each direction its own object.

#include "platform/SecretKey.h"

#include <cstdint>
#include <memory>
#include <span>

namespace tavro {

class Aes256Gcm {
public:
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    explicit Aes256Gcm(const SecretKey& key); // throws std::runtime_error if OpenSSL fails
    ~Aes256Gcm();
    Aes256Gcm(const Aes256Gcm&) = delete;
    Aes256Gcm& operator=(const Aes256Gcm&) = delete;

    // Encrypts in into out (out.size() == in.size(); may be the same memory)
    // and writes the tag. False on any OpenSSL failure or a nonce not 12 bytes.
    bool seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
              std::span<std::uint8_t, tagSize> tag);
    // Decrypts in into out (same size; may be the same memory) and checks the
    // tag. False on a wrong tag, key or nonce; out is then wiped.
    bool open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> in,
              std::span<const std::uint8_t, tagSize> tag, std::span<std::uint8_t> out);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

} // namespace tavro
