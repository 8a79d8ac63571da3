/*
 * Checks the pairing address that PairingOfferMaker builds: its items and their order, the
 * escaping of names, the token and its expiry, and the QR image. sources() reads the computer name
 * and addresses from fixture members, so a test changes a member and then calls make(). The
 * address is read back with Qt's URL classes, so that escaping is judged by a separate parser.
 */
#include "platform/Base64.h"
#include "state/Log.h"
#include "state/MacIdentity.h"
#include "support/QRDecode.h"
#include "support/TempHome.h"
#include "sync/PairingOfferMaker.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>

using namespace tavro;

namespace {

// The list keeps the order of the items and any repeats, which the map can't show: there a
// repeated name keeps only its last value.
struct Parsed {
    QUrl url;
    QStringList names;
    std::map<QString, std::string> values;
};

Parsed parse(const std::string& uri)
{
    Parsed p;
    // Strict mode makes a badly escaped address invalid, where the tolerant default would try to
    // mend it.
    p.url = QUrl(QString::fromStdString(uri), QUrl::StrictMode);
    // Decoding leaves a plus sign as it is, so a space written as "+" would not come back as a
    // space.
    for (const auto& [name, value] : QUrlQuery(p.url).queryItems(QUrl::FullyDecoded)) {
        p.names << name;
        p.values[name] = value.toStdString();
    }
    return p;
}

} // namespace

class PairingOfferTest : public ::testing::Test {
protected:
    test::TempHome home;
    MacIdentity identity{"0f8fad5b-d9cb-469f-a165-70867728950e", *P256PrivateKey::generate()};
    Date now = Clock::now();
    std::string name = "Anna's Laptop";
    std::vector<std::string> addresses{"192.168.1.20", "192.168.2.1"};

    // The lambdas capture the fixture and read its members when called, so a change made after
    // sources() still counts. Random bytes come from the system unless a test replaces randomFill.
    PairingOfferMaker::Sources sources()
    {
        return PairingOfferMaker::Sources{
            .randomFill =
                [](std::span<std::uint8_t> out) { return PairingOfferMaker::Sources::system().randomFill(out); },
            .localAddresses = [this] { return addresses; },
            .computerName = [this] { return name; },
        };
    }
};

TEST_F(PairingOfferTest, AddressCarriesEveryItemInOrder)
{
    const auto offer = PairingOfferMaker::make(identity, 47813, now, sources());
    ASSERT_TRUE(offer);
    const Parsed p = parse(offer->uri);
    ASSERT_TRUE(p.url.isValid()) << offer->uri;
    EXPECT_EQ(p.url.scheme(), "tavro");
    EXPECT_EQ(p.url.host(), "pair");
    EXPECT_TRUE(p.url.path().isEmpty());
    EXPECT_EQ(p.names, (QStringList{"v", "id", "n", "pk", "t", "p", "h"}));
    EXPECT_EQ(p.values.at("v"), "1");
    EXPECT_EQ(p.values.at("id"), identity.id);
    EXPECT_EQ(p.values.at("n"), name);
    // An uncompressed P-256 point is 65 bytes: a lead byte and two 32-byte coordinates. Unpadded
    // base64 turns the first 63 into 84 characters and the last 2 into 3, which makes 87.
    EXPECT_EQ(p.values.at("pk").size(), 87u);
    EXPECT_EQ(base64UrlDecode(p.values.at("pk")), identity.privateKey.publicKeyX963());
    EXPECT_EQ(p.values.at("t"), offer->token);
    EXPECT_EQ(p.values.at("p"), "47813");
    EXPECT_EQ(p.values.at("h"), "192.168.1.20,192.168.2.1");
    // Looks at the raw text because the parsed value would be the same if the commas were escaped.
    EXPECT_NE(offer->uri.find("&p=47813&h=192.168.1.20,192.168.2.1"), std::string::npos) << offer->uri;
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(offer->uri.rfind("tavro://pair?v=1&id=0f8fad5b-d9cb-469f-a165-70867728950e&n=", 0), 0u) << offer->uri;
}

TEST_F(PairingOfferTest, NamesAreEscapedAndRoundTrip)
{
    struct Case {
        std::string name;
        const char* encoded; // as it appears after "n=", when it matters
    };
    // The trailing "&" shows that the encoded name ends there. The name with a null encoding is
    // checked by its round trip alone.
    const Case cases[] = {
        {"My Mac", "n=My%20Mac&"}, {"Büro", "n=B%C3%BCro&"}, {"R&D=1+2", "n=R%26D%3D1%2B2&"},
        {"50% #1?/;", nullptr},    {"Mac", "n=Mac&"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        name = c.name;
        const auto offer = PairingOfferMaker::make(identity, 1, now, sources());
        ASSERT_TRUE(offer);
        if (c.encoded) {
            EXPECT_NE(offer->uri.find(c.encoded), std::string::npos) << offer->uri;
        }
        const Parsed p = parse(offer->uri);
        // A bare "&" in a name would split it and give more than seven items.
        EXPECT_EQ(p.names.size(), 7);
        EXPECT_EQ(p.values.at("n"), c.name);
    }
}

TEST_F(PairingOfferTest, NoAddressesGiveAnEmptyLastItem)
{
    addresses.clear();
    const auto offer = PairingOfferMaker::make(identity, 65535, now, sources());
    ASSERT_TRUE(offer);
    // The item stays, with nothing after the equals sign, so a reader still finds all seven names.
    // 65535 is the highest port there is.
    EXPECT_TRUE(offer->uri.ends_with("&p=65535&h=")) << offer->uri;
    EXPECT_EQ(parse(offer->uri).names.size(), 7);
}

TEST_F(PairingOfferTest, TokenIsSixteenRandomBytesAndExpiresIn600Seconds)
{
    auto s = sources();
    s.randomFill = [](std::span<std::uint8_t> out) {
        std::iota(out.begin(), out.end(), std::uint8_t{0xF0}); // wraps: 0xF0..0xFF, 0x00..0x05
        return true;
    };
    const auto fixed = PairingOfferMaker::make(identity, 1, now, s);
    ASSERT_TRUE(fixed);
    // The sixteen bytes run from 0xF0 to 0xFF. F0 F1 F2 becomes "8PHy" and the lone last FF
    // becomes "_w", which gives 22 characters.
    EXPECT_EQ(fixed->token, "8PHy8_T19vf4-fr7_P3-_w"); // base64url: "-" and "_" appear, no "="
    EXPECT_EQ(fixed->expires, now + std::chrono::seconds(600));

    // Twenty random tokens hold 440 characters, so a wrong alphabet would very likely show.
    for (int i = 0; i < 20; ++i) {
        const auto offer = PairingOfferMaker::make(identity, 1, now, sources());
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->token.size(), 22u);
        EXPECT_TRUE(std::all_of(offer->token.begin(), offer->token.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        })) << offer->token;
        EXPECT_EQ(base64UrlDecode(offer->token)->size(), 16u);
    }
}

TEST_F(PairingOfferTest, TwoOffersDiffer)
{
    const auto first = PairingOfferMaker::make(identity, 47813, now);
    // The fixture's time is fixed, so the second offer gets a later one to make the expiry differ
    // too.
    const auto second = PairingOfferMaker::make(identity, 47813, now + std::chrono::seconds(1));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->token, second->token);
    EXPECT_NE(first->expires, second->expires);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(*first, *first);
}

TEST_F(PairingOfferTest, FailingRandomSourceGivesNoOffer)
{
    auto s = sources();
    s.randomFill = [](std::span<std::uint8_t>) { return false; };
    EXPECT_FALSE(PairingOfferMaker::make(identity, 47813, now, s));
    // Flushed first so that the error is in the file before it is read.
    flushLog();
    const std::string log = test::readText(home.support() / "tavro.log");
    EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
    EXPECT_NE(log.find("random"), std::string::npos) << log;
}

TEST_F(PairingOfferTest, QRImageDecodesToTheAddress)
{
    const auto offer = PairingOfferMaker::make(identity, 47813, now, sources());
    ASSERT_TRUE(offer);
    const QImage image = offer->qrImage(440);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(440, 440));
    // Skips only after the size checks, which need no outside tool.
    if (!test::haveZbarimg())
        GTEST_SKIP() << "zbarimg is not installed";
    EXPECT_EQ(test::decodeQR(image), offer->uri);
}

TEST_F(PairingOfferTest, NoQRImageWithoutAnAddressOrSize)
{
    PairingOffer empty;
    EXPECT_TRUE(empty.qrImage(440).isNull());
    const auto offer = PairingOfferMaker::make(identity, 47813, now, sources());
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->qrImage(0).isNull());
    EXPECT_TRUE(offer->qrImage(-5).isNull());
    // Every ordered comparison with NaN is false, so a plain "size <= 0" test would let it
    // through.
    EXPECT_TRUE(offer->qrImage(std::nan("")).isNull());
}
