#pragma once
// The keys and counters of one session, and the key schedule that makes them.
//
// A sealed body is AES-256-GCM of (type byte + payload) followed by the
// 16-byte tag, no additional data, under the nonce of four zero bytes and the
// direction's 64-bit big-endian counter. The send half (sendKey, sendCounter)
// and the receive half (receiveKey, receiveCounter) share no mutable state, so
// one thread may seal while another opens.

#include "platform/AesGcm.h"
#include "platform/Base64.h"
#include "platform/P256Key.h"
#include "platform/SecretKey.h"
#include "platform/SecureRandom.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string_view>

namespace tavro {

// A key agreement with an unusable peer key, or a failing random source.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Nonce = std::array<std::uint8_t, 12>;

class SessionCipher {
public:
    // Both counters start at 0.
    SessionCipher(const SecretKey& sendKey, const SecretKey& receiveKey);
    SessionCipher(const SessionCipher&) = delete;
    SessionCipher& operator=(const SessionCipher&) = delete;

    // Send half. Seals type + payload under sendCounter, then advances it.
    Bytes seal(std::uint8_t type, std::span<const std::uint8_t> payload);
    // The same into a reused buffer (resized to payload + 17 bytes).
    void sealInto(std::uint8_t type, std::span<const std::uint8_t> payload, Bytes& body);

    // Receive half. Opens the body in place under receiveCounter; the payload
    // points into body. decryptFailed (a body under 16 bytes, a wrong tag, key
    // or counter) leaves the counter alone; an empty plaintext advances it and
    // fails with badMessage "empty frame".
    struct Opened {
        std::uint8_t type;
        std::span<std::uint8_t> payload;
    };
    Opened open(std::span<std::uint8_t> body);

    std::uint64_t sendCounter() const;
    std::uint64_t receiveCounter() const;

    // The 32-byte X coordinate of the shared point; CryptoError unless the
    // peer key is a 65-byte uncompressed P-256 point on the curve.
    static SecretKey sharedSecretKey(const P256PrivateKey& privateKey, std::span<const std::uint8_t> peerPublicKey);
    // HKDF-SHA256 to a 32-byte key; info is used as its bytes, no terminator.
    static SecretKey deriveKey(const SecretKey& from, std::span<const std::uint8_t> salt, std::string_view info);
    // Opens ciphertext + 16-byte tag with a given key and nonce (the pairing
    // box). WireError::decryptFailed on any failure, a short body or a nonce
    // that is not 12 bytes.
    static Bytes open(std::span<const std::uint8_t> body, const SecretKey& key, std::span<const std::uint8_t> nonce);
    // Four zero bytes, then the counter big-endian.
    static Nonce nonce(std::uint64_t counter);

private:
    struct Half {
        explicit Half(const SecretKey& key) : key(key), aead(key) {}
        mutable std::mutex mutex; // belt and braces: each half is one thread's anyway
        SecretKey key;
        Aes256Gcm aead;
        std::uint64_t counter = 0;
    };
    Half send_;
    Half receive_;
};

// The session keys of a hello: salt = phone nonce then Mac nonce; sendKey with
// "tavro-s2c-v1", receiveKey with "tavro-c2s-v1".
struct SessionKeys {
    SecretKey sendKey;
    SecretKey receiveKey;
};
SessionKeys deriveSessionKeys(const SecretKey& sharedSecret, std::span<const std::uint8_t> phoneNonce,
                              std::span<const std::uint8_t> macNonce);
// The key that opens a "pair" request's box: salt "quxel-bond-w9", info "pair".
SecretKey derivePairingKey(const SecretKey& sharedSecret);

// Fills out with random bytes; false when it cannot.
using RandomSource = bool (*)(std::span<std::uint8_t> out);

// count bytes from source (the system's secure one unless told). Throws
// CryptoError when the source fails: never returns predictable bytes (no zero
// nonce).
Bytes randomBytes(std::size_t count, RandomSource source = secureRandomFill);

} // namespace tavro
