/*
 * Seals and opens the frames of one session and derives the keys for it. A shared secret from
 * sharedSecretKey() goes through deriveSessionKeys() with both nonces, which gives one key for
 * each direction. Each half makes its nonces from its own count of frames, so a frame opens only
 * in the order it was sealed, with none skipped or repeated. The static open() stands apart: its
 * key and nonce come from the caller and it touches no counter.
 */
#include "SessionCipher.h"

#include "platform/Ecdh.h"
#include "platform/Hkdf.h"
#include "platform/SecureRandom.h"
#include "platform/SecureWipe.h"
#include "sync/WireConstants.h"
#include "sync/WireError.h"

#include <cstring>
#include <limits>

namespace tavro {
namespace {

std::span<const std::uint8_t> asBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

SessionCipher::SessionCipher(const SecretKey& sendKey, const SecretKey& receiveKey)
    : send_(sendKey), receive_(receiveKey)
{
}

Nonce SessionCipher::nonce(std::uint64_t counter)
{
    Nonce n{};
    // Highest byte first, into places 4 to 11: counter 258 (0x0102) puts 1 in n[10] and 2 in
    // n[11].
    for (int i = 0; i < 8; ++i)
        n[4 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    return n;
}

void SessionCipher::sealInto(std::uint8_t type, std::span<const std::uint8_t> payload, Bytes& body)
{
    std::lock_guard lock(send_.mutex);
    // A counter that would repeat a nonce ends the session instead.
    if (send_.counter == std::numeric_limits<std::uint64_t>::max())
        throw CryptoError("Send counter exhausted");
    const std::size_t plain = wire::kTypeSize + payload.size();
    // A payload of 5 bytes makes 6 of plaintext and a body of 22. The resize may move the buffer,
    // so payload must not point into body.
    body.resize(plain + wire::kTagSize);
    body[0] = type;
    if (!payload.empty())
        std::memcpy(body.data() + 1, payload.data(), payload.size());
    const Nonce n = nonce(send_.counter);
    // Encrypted in place: text is both input and output, and the tag goes right behind it.
    std::span<std::uint8_t> text(body.data(), plain);
    if (!send_.aead.seal(n, text, text, std::span<std::uint8_t, wire::kTagSize>(body.data() + plain, wire::kTagSize)))
        throw CryptoError("Sealing failed");
    ++send_.counter; // only once the frame exists
}

Bytes SessionCipher::seal(std::uint8_t type, std::span<const std::uint8_t> payload)
{
    Bytes body;
    sealInto(type, payload, body);
    return body;
}

SessionCipher::Opened SessionCipher::open(std::span<std::uint8_t> body)
{
    std::lock_guard lock(receive_.mutex);
    // Checked before any arithmetic on the length: a short body cannot underflow.
    if (body.size() < wire::kTagSize || receive_.counter == std::numeric_limits<std::uint64_t>::max())
        throw WireError::decryptFailed();
    const std::size_t textSize = body.size() - wire::kTagSize;
    // The plaintext overwrites the ciphertext, so a body can be opened only once.
    std::span<std::uint8_t> text = body.first(textSize);
    std::span<const std::uint8_t, wire::kTagSize> tag(body.data() + textSize, wire::kTagSize);
    if (!receive_.aead.open(nonce(receive_.counter), text, tag, text))
        throw WireError::decryptFailed();
    // Advanced before the check for an empty frame: the tag was right, so the sender has used this
    // counter too, and staying behind would make every later frame fail.
    ++receive_.counter;
    if (text.empty())
        throw WireError::badMessage("empty frame");
    return {text[0], text.subspan(1)};
}

std::uint64_t SessionCipher::sendCounter() const
{
    std::lock_guard lock(send_.mutex);
    // A snapshot: another thread may seal a frame as soon as the lock is released.
    return send_.counter;
}

std::uint64_t SessionCipher::receiveCounter() const
{
    std::lock_guard lock(receive_.mutex);
    return receive_.counter;
}

SecretKey SessionCipher::sharedSecretKey(const P256PrivateKey& privateKey, std::span<const std::uint8_t> peerPublicKey)
{
    auto secret = ecdhP256(privateKey, peerPublicKey);
    if (!secret)
        throw CryptoError("Invalid P-256 public key");
    return *secret;
}

SecretKey SessionCipher::deriveKey(const SecretKey& from, std::span<const std::uint8_t> salt, std::string_view info)
{
    SecretKey key;
    // Written straight into the key's own storage, so this function leaves no second copy in a
    // plain buffer.
    hkdfSha256Into(from.bytes(), salt, asBytes(info), key.mutableBytes());
    return key;
}

Bytes SessionCipher::open(std::span<const std::uint8_t> body, const SecretKey& key, std::span<const std::uint8_t> nonce)
{
    if (body.size() < wire::kTagSize || nonce.size() != wire::kNonceSize)
        throw WireError::decryptFailed();
    const std::size_t textSize = body.size() - wire::kTagSize;
    Bytes plain(textSize);
    try {
        // A runtime_error from the cipher ends in the same decryptFailed as a wrong tag, so
        // callers have one failure to handle.
        Aes256Gcm aead(key);
        if (aead.open(nonce, body.first(textSize),
                      std::span<const std::uint8_t, wire::kTagSize>(body.data() + textSize, wire::kTagSize), plain))
            return plain;
    } catch (const std::runtime_error&) {
    }
    throw WireError::decryptFailed();
}

SessionKeys deriveSessionKeys(const SecretKey& sharedSecret, std::span<const std::uint8_t> phoneNonce,
                              std::span<const std::uint8_t> macNonce)
{
    Bytes salt(phoneNonce.begin(), phoneNonce.end());
    // Both sides must join the nonces in this order; swapped, they would give different keys and
    // no frame would open.
    salt.insert(salt.end(), macNonce.begin(), macNonce.end());
    SessionKeys keys{SessionCipher::deriveKey(sharedSecret, salt, wire::kSendInfo),
                     SessionCipher::deriveKey(sharedSecret, salt, wire::kReceiveInfo)};
    return keys;
}

SecretKey derivePairingKey(const SecretKey& sharedSecret)
{
    // No nonce goes in, so the same shared secret always gives the same pairing key.
    return SessionCipher::deriveKey(sharedSecret, asBytes(wire::kPairingSalt), wire::kPairingInfo);
}

Bytes randomBytes(std::size_t count, RandomSource source)
{
    Bytes out(count);
    if (!source(out)) {
        // A source that fails may already have written some bytes; they are wiped before the
        // buffer is freed.
        secureWipe(out.data(), out.size());
        throw CryptoError("The secure random source failed");
    }
    return out;
}

} // namespace tavro
