// The crypto primitives against published vectors.

#include "platform/AesGcm.h"
#include "platform/Ecdh.h"
#include "platform/Hkdf.h"
#include "platform/P256Key.h"
#include "platform/Sha256.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tavro;
using ByteVec = std::vector<std::uint8_t>;

namespace {

// Two digits make one byte: "0fab" gives 0x0f, 0xab. An odd last digit is dropped, as the loop
// needs i + 1 inside the text, and empty text gives no bytes. std::stoi throws on a pair without a
// digit, such as "zz".
ByteVec hex(const std::string& text)
{
    ByteVec out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Both ends count: range(0xf0, 0xf9) gives ten bytes. The values must lie within 0 to 255, or the
// cast wraps them.
ByteVec range(int from, int to)
{
    ByteVec out;
    for (int i = from; i <= to; ++i)
        out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

// The text must hold at least 64 digits, since the fixed-size span takes 32 bytes without asking
// how many b has.
SecretKey key(const std::string& text)
{
    const ByteVec b = hex(text);
    return SecretKey(std::span<const std::uint8_t, 32>(b.data(), 32));
}

} // namespace

TEST(Sha256Test, KnownDigestsAndIncrementalFeeding)
{
    const auto empty = Sha256::hash({});
    EXPECT_EQ(ByteVec(empty.begin(), empty.end()),
              hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    const std::string abc = "abc";
    const auto d = Sha256::hash({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()});
    EXPECT_EQ(ByteVec(d.begin(), d.end()), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    const ByteVec data = range(0, 255);
    Sha256 h;
    // SHA-256 works on 64-byte blocks, so a split at 100 leaves 36 bytes that must wait in the
    // hasher for the second update.
    h.update(std::span(data).first(100));
    h.update(std::span(data).subspan(100));
    EXPECT_EQ(h.finish(), Sha256::hash(data));
    // After finish the hasher starts afresh.
    EXPECT_EQ(h.finish(), Sha256::hash({}));
}

TEST(Sha256Test, FilesAreHashedWholeOrUpToALimit)
{
    test::TempHome home;
    const auto file = home.root() / "data";
    const ByteVec data = range(0, 255);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 256);

    EXPECT_EQ(sha256OfFile(file), Sha256::hash(data));
    EXPECT_EQ(sha256OfFileOrThrow(file), Sha256::hash(data));

    // A resumed upload hashes the part it has, in small reads; past the end it stops there.
    for (const std::int64_t limit : {0, 1, 100, 256, 1000}) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        Sha256 h;
        // Reads of 7 bytes don't divide 100 evenly: it takes 14 of them and 2 bytes more, so the
        // last read must be cut short to keep later bytes out of the hash.
        const std::int64_t fed = h.updateFromFile(fd, limit, 7);
        ::close(fd);
        const auto expected = std::min<std::int64_t>(limit, 256);
        EXPECT_EQ(fed, expected) << limit;
        EXPECT_EQ(h.finish(), Sha256::hash(std::span(data).first(static_cast<std::size_t>(expected)))) << limit;
    }

    // The flag is already set when the call begins. A stopped hash gives no digest, just as a
    // missing file does, so a caller that must tell the two apart has to look at its own flag.
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(sha256OfFile(file, &stop));
    EXPECT_FALSE(sha256OfFile(home.root() / "missing"));
    try {
        sha256OfFileOrThrow(home.root() / "missing");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const std::system_error& e) {
        // rfind from position 0 matches only at the start. The message names the file without its
        // folder, and the system's error text after it is left unchecked.
        EXPECT_EQ(std::string(e.what()).rfind("Couldn't open missing", 0), 0u) << e.what();
    }
}

TEST(HexTest, DigestsRoundTripAndOnlyLowerCaseHashesCount)
{
    EXPECT_EQ(hexString(ByteVec{0x00, 0x0f, 0xab, 0xff}), "000fabff");
    EXPECT_EQ(hexString(ByteVec{}), "");

    const auto digest = Sha256::hash(range(0, 9));
    const std::string text = hexString(digest);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(digestFromHex(text), digest);
    EXPECT_TRUE(isHashText(text));

    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string notHex = std::string(63, 'a') + "g";
    // Each text breaks one rule: no text, 63 digits, 65 digits, capital letters, a last character
    // beyond f, and 64 characters that are no digits at all.
    for (const std::string& bad : {std::string(), text.substr(1), text + "0", upper, notHex, std::string(64, ' ')}) {
        EXPECT_FALSE(isHashText(bad)) << bad;
        EXPECT_FALSE(digestFromHex(bad)) << bad;
    }
}

// RFC 5869, appendix A, test cases 1 to 3.
TEST(HkdfTest, Rfc5869Vectors)
{
    struct Case {
        const char* name;
        ByteVec ikm, salt, info;
        std::size_t length;
        std::string okm;
    };
    // HKDF-SHA256 makes its output in 32-byte blocks, and none of these lengths ends on one: 42 is
    // one block and 10 bytes, 82 is two blocks and 18.
    const std::vector<Case> cases = {
        {"basic", ByteVec(22, 0x0b), range(0x00, 0x0c), range(0xf0, 0xf9), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"long inputs", range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f0"
         "9"
         "b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"empty salt and info",
         ByteVec(22, 0x0b),
         {},
         {},
         42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hkdfSha256(c.ikm, c.salt, c.info, c.length), hex(c.okm)) << c.name;
}

// McGrew and Viega's GCM test cases 13 to 15 (AES-256, no additional data).
TEST(AesGcmTest, PublishedVectorsSealAndOpen)
{
    struct Case {
        const char* name;
        std::string key, nonce, plain, cipher, tag;
    };
    const std::string k15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const std::vector<Case> cases = {
        {"13 empty", std::string(64, '0'), std::string(24, '0'), "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"14 one block", std::string(64, '0'), std::string(24, '0'), std::string(32, '0'),
         "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"15 four blocks", k15, "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de"
         "657"
         "ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7"
         "a0a"
         "bcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const auto& c : cases) {
        Aes256Gcm aead(key(c.key));
        const ByteVec nonce = hex(c.nonce), plain = hex(c.plain);
        ByteVec out(plain.size());
        std::array<std::uint8_t, 16> tag{};
        ASSERT_TRUE(aead.seal(nonce, plain, out, tag)) << c.name;
        EXPECT_EQ(out, hex(c.cipher)) << c.name;
        EXPECT_EQ(ByteVec(tag.begin(), tag.end()), hex(c.tag)) << c.name;

        // In place, as the receive path does it.
        ByteVec buffer = hex(c.cipher);
        ASSERT_TRUE(aead.open(nonce, buffer, tag, buffer)) << c.name;
        EXPECT_EQ(buffer, plain) << c.name;

        tag[0] ^= 1;
        // The open above left the plain text in buffer. The cipher text is put back so that the
        // changed tag bit is the only reason to refuse.
        buffer = hex(c.cipher);
        EXPECT_FALSE(aead.open(nonce, buffer, tag, buffer)) << c.name;
    }
}

TEST(AesGcmTest, RefusesNoncesOfOtherLengths)
{
    Aes256Gcm aead(key(std::string(64, '0')));
    ByteVec plain(4, 1), out(4);
    std::array<std::uint8_t, 16> tag{};
    // GCM itself can take other nonce lengths by hashing them, but this class holds to 12 bytes:
    // 16 is too long and 11 too short.
    EXPECT_FALSE(aead.seal(ByteVec(16, 0), plain, out, tag));
    EXPECT_FALSE(aead.open(ByteVec(11, 0), plain, tag, out));
}

// RFC 5903, section 8.1 (256-bit random ECP group).
TEST(EcdhTest, Rfc5903Vector)
{
    const auto i = P256PrivateKey::fromRaw(hex("c88100a913200d70c22314f7cd8cd52bc93b90ab80a2e1a8fc0b0e7635bb5c4d"));
    const auto r = P256PrivateKey::fromRaw(hex("c6e830525914564ae1cff4c27a673c0ee50be5e9d306377f0ef29dfead2469cc"));
    ASSERT_TRUE(i && r);
    // An uncompressed point is 65 bytes: 04, then 32 bytes of X on this line and 32 of Y on the
    // next.
    const ByteVec gi = hex("04dad0b65394221cf9b051e1feca5787d098dfe637fc90b9ef945d0c3772581180"
                           "5271a0461cdb8252d61f1c456fa3e59ab1f45b33accf5f58389e0577b8990bb3");
    const ByteVec gr = hex("04d12dfb5289c8d4f81208b70270398c342296970a0bccb74c736fc7554494bf63"
                           "56fbf3ca366cc23e8157854c13c58d6aac23f046ada30f8353e74f33039872ab");
    EXPECT_EQ(i->publicKeyX963(), gi);
    EXPECT_EQ(r->publicKeyX963(), gr);

    const ByteVec girx = hex("d6840f6b42f6edafd13116e0e12565202fef8e9ece7dce03812464d04b9442de");
    const auto a = ecdhP256(*i, gr);
    const auto b = ecdhP256(*r, gi);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(ByteVec(a->bytes().begin(), a->bytes().end()), girx);
    EXPECT_EQ(ByteVec(b->bytes().begin(), b->bytes().end()), girx);
}

TEST(EcdhTest, RefusesKeysThatAreNotUncompressedPointsOnTheCurve)
{
    const auto mine = P256PrivateKey::generate();
    ASSERT_TRUE(mine);
    const ByteVec good = P256PrivateKey::generate()->publicKeyX963();
    ASSERT_TRUE(isValidP256PublicKey(good));

    ByteVec offCurve = good;
    // For a given X only two Y values lie on the curve, so changing the lowest bit of Y takes the
    // point off it.
    offCurve[64] ^= 1;
    ByteVec compressed(good.begin(), good.begin() + 33);
    // The first byte tells whether Y is even or odd: a key ending in 0x7b gives 0x03, one ending
    // in 0x7a gives 0x02. The point itself is valid, so only its form can be the reason to refuse
    // it.
    compressed[0] = 0x02 | (good[64] & 1);
    ByteVec hybrid = good;
    // The hybrid form has the right length and a real point, with 0x06 or 0x07 in front. A library
    // may parse it, so checking length and curve alone would let it through.
    hybrid[0] = 0x06 | (good[64] & 1);
    ByteVec wrongTag = good;
    wrongTag[0] = 0x05;

    const std::vector<std::pair<const char*, ByteVec>> bad = {
        {"empty", {}},
        {"64 bytes", ByteVec(good.begin() + 1, good.end())},
        {"66 bytes",
         [&] {
             ByteVec v = good;
             v.push_back(0);
             return v;
         }()},
        {"not on the curve", offCurve},
        {"compressed", compressed},
        {"hybrid", hybrid},
        {"first byte 0x05", wrongTag},
        {"all zero", ByteVec(65, 0)},
    };
    for (const auto& [name, key] : bad) {
        EXPECT_FALSE(isValidP256PublicKey(key)) << name;
        EXPECT_FALSE(ecdhP256(*mine, key)) << name;
    }
}
