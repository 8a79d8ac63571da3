// Sealing and opening frames, the key schedule and the random source.

#include "platform/Hkdf.h"
#include "sync/SessionCipher.h"
#include "sync/WireError.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tavro;

namespace {

// Seals and opens frames between two SessionCipher ends and checks the layout, the counters, the
// kinds of error and the derived keys. The fixture crosses two keys, so what mac seals phone
// opens, and the other way round. Each direction has its own key and counter, and the counter
// makes the nonce, so frames open only in the order they were sealed. Aes256Gcm and hkdfSha256 are
// also called directly, to compare the cipher's results with the plain primitives.
Bytes hex(const std::string& text)
{
    Bytes out;
    // Takes two digits at a time; an odd digit at the end is dropped.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

SecretKey filledKey(std::uint8_t value)
{
    SecretKey k;
    std::fill(k.mutableBytes().begin(), k.mutableBytes().end(), value);
    return k;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The body is taken by value, so the caller's frame stays as it was and can be tried again later.
WireError::Kind openError(SessionCipher& cipher, Bytes body)
{
    try {
        cipher.open(body);
    } catch (const WireError& e) {
        return e.kind();
    }
    // Not a WireError, so a body that opens against expectation fails the test instead of passing
    // for some kind of refusal.
    throw std::runtime_error("opened");
}

// A raw seal, for bodies the cipher itself would never make.
Bytes rawSeal(const SecretKey& key, std::uint64_t counter, const Bytes& plain)
{
    Aes256Gcm aead(key);
    // Ciphertext first, then the 16-byte tag. No type byte is added, so an empty plaintext gives a
    // body of just the tag.
    Bytes body(plain.size() + 16);
    std::span<std::uint8_t> out(body.data(), plain.size());
    aead.seal(SessionCipher::nonce(counter), plain, out, std::span<std::uint8_t, 16>(body.data() + plain.size(), 16));
    return body;
}

// RFC 5903 keys stand in for the Mac and a phone.
const Bytes kMacScalar = hex("c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d1433");
const Bytes kPhoneScalar = hex("c6ef9c5d78ae012a011164acb397ce2088685d8f06bf9be0b283ab46476bee53");

class CipherPairTest : public ::testing::Test {
protected:
    // The keys must be declared before the ciphers: members are initialised in this order, and the
    // ciphers are built from them.
    SecretKey macToPhone = filledKey(0x11);
    SecretKey phoneToMac = filledKey(0x22);
    // The send key comes first, then the receive key; the phone gets the same two the other way
    // round.
    SessionCipher mac{macToPhone, phoneToMac};
    SessionCipher phone{phoneToMac, macToPhone};
};

} // namespace

TEST(SessionCipherTest, CounterNonces)
{
    const auto n0 = SessionCipher::nonce(0);
    EXPECT_EQ(Bytes(n0.begin(), n0.end()), Bytes(12, 0));
    Bytes one(12, 0);
    one[11] = 1;
    const auto n1 = SessionCipher::nonce(1);
    EXPECT_EQ(Bytes(n1.begin(), n1.end()), one);
    // Eight different bytes show the layout: four zero bytes, then the counter with its highest
    // byte first.
    const auto big = SessionCipher::nonce(0x0102030405060708ull);
    EXPECT_EQ(Bytes(big.begin(), big.end()), hex("000000000102030405060708"));
}

TEST_F(CipherPairTest, SealedLayoutAndFirstNonce)
{
    const Bytes body = mac.seal(1, Bytes(10, 0xab));
    // One type byte, 10 of payload and a 16-byte tag. The type is encrypted along with the
    // payload.
    EXPECT_EQ(body.size(), 27u);
    EXPECT_EQ(mac.sendCounter(), 1u);
    // The first frame is sealed under twelve zero bytes, type byte first.
    Bytes plain(11);
    Aes256Gcm aead(macToPhone);
    ASSERT_TRUE(aead.open(Bytes(12, 0), std::span(body).first(11),
                          std::span<const std::uint8_t, 16>(body.data() + 11, 16), plain));
    EXPECT_EQ(plain[0], 1);
    EXPECT_EQ(Bytes(plain.begin() + 1, plain.end()), Bytes(10, 0xab));
}

TEST_F(CipherPairTest, RoundTripsBothWaysWithAdvancingCounters)
{
    for (int i = 0; i < 5; ++i) {
        Bytes toPhone = mac.seal(1, text("message " + std::to_string(i)));
        const auto got = phone.open(toPhone);
        EXPECT_EQ(got.type, 1);
        EXPECT_EQ(Bytes(got.payload.begin(), got.payload.end()), text("message " + std::to_string(i)));

        // In the first round the payload is empty. That is a valid frame, since the type byte is
        // still there.
        Bytes toMac = phone.seal(2, Bytes(static_cast<std::size_t>(i), 7));
        const auto data = mac.open(toMac);
        EXPECT_EQ(data.type, 2);
        EXPECT_EQ(data.payload.size(), static_cast<std::size_t>(i));
    }
    EXPECT_EQ(mac.sendCounter(), 5u);
    EXPECT_EQ(mac.receiveCounter(), 5u);
    EXPECT_EQ(phone.sendCounter(), 5u);
    EXPECT_EQ(phone.receiveCounter(), 5u);
}

TEST_F(CipherPairTest, RefusedBodiesLeaveTheCounterAlone)
{
    const Bytes good = phone.seal(1, text("ping"));
    Bytes tampered = good;
    tampered[2] ^= 0x01;
    Bytes badTag = good;
    badTag.back() ^= 0x80;
    // Most of these fail on the tag or the length. The one sealed by mac has the same counter, 0,
    // so there it is the key of the other direction that does not fit.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"15 bytes", Bytes(good.begin(), good.begin() + 15)},
        {"truncated", Bytes(good.begin(), good.end() - 1)},
        {"altered ciphertext", tampered},
        {"altered tag", badTag},
        {"sealed the other way", mac.seal(1, text("ping"))},
    };
    for (const auto& [name, body] : cases) {
        EXPECT_EQ(openError(mac, body), WireError::Kind::decryptFailed) << name;
        EXPECT_EQ(mac.receiveCounter(), 0u) << name;
    }
    // The untouched frame still opens, because the refusals left the counter at 0, the one it was
    // sealed under.
    Bytes body = good;
    EXPECT_EQ(mac.open(body).type, 1);
    EXPECT_EQ(mac.receiveCounter(), 1u);
}

TEST_F(CipherPairTest, LostRepeatedOrReorderedFramesFail)
{
    const Bytes f0 = phone.seal(1, text("a"));
    const Bytes f1 = phone.seal(1, text("b"));
    // f1 was sealed under counter 1 while mac expects 0. The refusal does not advance the counter,
    // which is why f0 opens next.
    EXPECT_EQ(openError(mac, f1), WireError::Kind::decryptFailed); // f0 lost
    Bytes copy = f0;
    mac.open(copy);
    // mac now expects counter 1, so a frame sealed under 0 cannot open a second time.
    EXPECT_EQ(openError(mac, f0), WireError::Kind::decryptFailed); // repeated
}

TEST_F(CipherPairTest, EmptyPlaintextIsABadMessageAndAdvances)
{
    // Sealed with the right key and counter, so the tag is valid; what is missing is the type
    // byte.
    Bytes body = rawSeal(phoneToMac, 0, {});
    ASSERT_EQ(body.size(), 16u);
    try {
        mac.open(body);
        FAIL() << "opened";
    } catch (const WireError& e) {
        EXPECT_EQ(e.kind(), WireError::Kind::badMessage);
        EXPECT_STREQ(e.what(), "Bad message: empty frame");
    }
    // The frame was authentic and used up its nonce, so the counter moves on, unlike after a
    // failed decryption.
    EXPECT_EQ(mac.receiveCounter(), 1u);
}

TEST(SessionCipherTest, OpenWithGivenKeyAndNonce)
{
    const SecretKey key = filledKey(0x33);
    const Bytes nonce = hex("0102030405060708090a0b0c");
    Aes256Gcm aead(key);
    const Bytes plain = text("{\"token\":\"x\"}");
    Bytes box(plain.size() + 16);
    std::span<std::uint8_t> out(box.data(), plain.size());
    ASSERT_TRUE(aead.seal(nonce, plain, out, std::span<std::uint8_t, 16>(box.data() + plain.size(), 16)));
    // The static form takes its nonce from the caller, touches no counter and returns the whole
    // plaintext, with no type byte split off.
    EXPECT_EQ(SessionCipher::open(box, key, nonce), plain);

    auto fails = [&](const Bytes& b, const Bytes& n) {
        try {
            SessionCipher::open(b, key, n);
        } catch (const WireError& e) {
            return e.kind() == WireError::Kind::decryptFailed;
        }
        // Reached when the box opened, so both success and a different kind of error count as not
        // failing.
        return false;
    };
    EXPECT_TRUE(fails(Bytes(box.begin(), box.begin() + 15), nonce));
    // Nonces of 11 and 16 bytes are reported like a wrong nonce of the right length, as
    // decryptFailed.
    EXPECT_TRUE(fails(box, Bytes(nonce.begin(), nonce.end() - 1)));
    EXPECT_TRUE(fails(box, Bytes(16, 0)));
    EXPECT_TRUE(fails(box, Bytes(12, 0)));
}

// Both ends derive the same two keys only with the same salt order and labels.
TEST(SessionCipherTest, HelloKeyScheduleMatchesThePhone)
{
    const auto macKey = P256PrivateKey::fromRaw(kMacScalar);
    const auto phoneKey = P256PrivateKey::fromRaw(kPhoneScalar);
    ASSERT_TRUE(macKey && phoneKey);
    const SecretKey macShared = SessionCipher::sharedSecretKey(*macKey, phoneKey->publicKeyX963());
    const SecretKey phoneShared = SessionCipher::sharedSecretKey(*phoneKey, macKey->publicKeyX963());
    EXPECT_EQ(Bytes(macShared.bytes().begin(), macShared.bytes().end()),
              hex("d6840f6b42f6edafd13116e0e12565202fef8e9ece7dce03812464d04b9442de"));
    EXPECT_TRUE(macShared == phoneShared);

    // Different fill bytes, so that swapping the two nonces changes the salt.
    const Bytes phoneNonce(32, 0xa1), macNonce(32, 0xb2);
    const SessionKeys keys = deriveSessionKeys(macShared, phoneNonce, macNonce);
    // The salt is 64 bytes, the phone's nonce before the Mac's.
    Bytes salt = phoneNonce;
    salt.insert(salt.end(), macNonce.begin(), macNonce.end());
    const std::string s2c = "tavro-s2c-v1", c2s = "tavro-c2s-v1";
    const auto ikm = macShared.bytes();
    // Keys are named from the Mac's side: it sends under the s2c label and receives under c2s, so
    // the phone has to build its cipher with the two swapped.
    EXPECT_EQ(Bytes(keys.sendKey.bytes().begin(), keys.sendKey.bytes().end()), hkdfSha256(ikm, salt, text(s2c), 32));
    EXPECT_EQ(Bytes(keys.receiveKey.bytes().begin(), keys.receiveKey.bytes().end()),
              hkdfSha256(ikm, salt, text(c2s), 32));

    SessionCipher mac(keys.sendKey, keys.receiveKey);
    SessionCipher phone(keys.receiveKey, keys.sendKey);
    Bytes hello = phone.seal(1, text("{\"t\":\"plan\"}"));
    EXPECT_EQ(mac.open(hello).type, 1);

    // Swapped keys, or the nonces in the other order, open nothing.
    SessionCipher swapped(keys.receiveKey, keys.sendKey);
    EXPECT_EQ(openError(swapped, phone.seal(1, text("x"))), WireError::Kind::decryptFailed);
    const SessionKeys reversed = deriveSessionKeys(macShared, macNonce, phoneNonce);
    SessionCipher wrongSalt(reversed.sendKey, reversed.receiveKey);
    // A fresh phone cipher starts at counter 0 as wrongSalt does, so the keys alone make the
    // opening fail.
    SessionCipher phone2(keys.receiveKey, keys.sendKey);
    EXPECT_EQ(openError(wrongSalt, phone2.seal(1, text("x"))), WireError::Kind::decryptFailed);

    // Salt and label are fixed and no nonce goes in, so the same shared secret gives the same
    // pairing key in every session.
    const SecretKey pairing = derivePairingKey(macShared);
    EXPECT_EQ(Bytes(pairing.bytes().begin(), pairing.bytes().end()),
              hkdfSha256(ikm, text("quxel-bond-w9"), text("pair"), 32));
}

TEST(SessionCipherTest, UnusablePeerKeysFailTheAgreement)
{
    const auto macKey = P256PrivateKey::fromRaw(kMacScalar);
    Bytes offCurve = P256PrivateKey::fromRaw(kPhoneScalar)->publicKeyX963();
    // An uncompressed key is one prefix byte, 32 bytes of x and 32 of y. Byte 40 lies in y, so the
    // point leaves the curve while its length and prefix stay right.
    offCurve[40] ^= 0x01;
    Bytes compressed(offCurve.begin(), offCurve.begin() + 33);
    // The first 33 bytes are the prefix and an unchanged x, which with 0x02 is a proper compressed
    // key. It is refused for its form.
    compressed[0] = 0x02;
    for (const Bytes& key : {offCurve, compressed, Bytes(65, 0), Bytes{}})
        EXPECT_THROW(SessionCipher::sharedSecretKey(*macKey, key), CryptoError);
}

namespace {
bool failingSource(std::span<std::uint8_t>) { return false; }
} // namespace

// A failing random source must end the handshake, never yield a zero nonce.
TEST(SessionCipherTest, RandomBytesFailLoudly)
{
    const Bytes a = randomBytes(32), b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two draws of 32 bytes are equal with a chance of 1 in 2^256, so equal ones mean a source
    // that repeats itself.
    EXPECT_NE(a, b);
    EXPECT_THROW(randomBytes(32, failingSource), CryptoError);
}

// The session's task opens while the main thread seals: the halves are independent.
TEST_F(CipherPairTest, SealAndOpenFromTwoThreads)
{
    constexpr int frames = 2000;
    std::vector<Bytes> incoming;
    // Sealed before the second thread starts, so phone is not used by two threads; the test shares
    // mac alone.
    for (int i = 0; i < frames; ++i)
        incoming.push_back(phone.seal(2, Bytes(64, static_cast<std::uint8_t>(i))));
    // Sized in advance, so the sealer fills existing slots and the vector does not reallocate.
    std::vector<Bytes> outgoing(frames);
    std::thread sealer([&] {
        for (int i = 0; i < frames; ++i)
            outgoing[i] = mac.seal(1, text("sync"));
    });
    int opened = 0;
    for (auto& body : incoming)
        opened += mac.open(body).payload.size() == 64;
    // Must come before outgoing is read, as the sealer may still be writing to it.
    sealer.join();
    EXPECT_EQ(opened, frames);
    // Opened in index order, which is the order of sealing; the counters allow no other.
    for (auto& body : outgoing)
        EXPECT_EQ(phone.open(body).type, 1);
    EXPECT_EQ(phone.receiveCounter(), static_cast<std::uint64_t>(frames));
}
