/*
 * Builds a one-time pairing offer and encodes it as the address a phone scans. The short make()
 * hands the system's sources to the full one, which draws the token first, then sets the expiry
 * and passes the identity's id and public key, the name, port and addresses to pairingURI().
 * Nothing is kept between calls, so holding the offer and enforcing its expiry are left to the
 * caller.
 */
#include "PairingOfferMaker.h"

#include "platform/Base64.h"
#include "platform/HostName.h"
#include "platform/NetworkInterfaces.h"
#include "platform/SecureRandom.h"
#include "state/Log.h"
#include "state/MacIdentity.h"

#include <array>

namespace tavro {
namespace {

bool isUnescaped(unsigned char c)
{
    // RFC 3986 unreserved characters, and "," which joins the addresses. "+",
    // "&", "=" and the rest are escaped so that no parser splits or alters a
    // value.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~' || c == ',';
}

std::string percentEncoded(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned first: where char is signed, a byte of 0x80 or more would be negative and c >>
        // 4 would index before kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (isUnescaped(c)) {
            out += ch;
        } else {
            // High half first, always two digits: "+" is 0x2B and becomes "%2B". Text beyond ASCII
            // is escaped byte by byte.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, char separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // An empty list gives an empty string, and one part stands without a separator.
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

PairingOfferMaker::Sources PairingOfferMaker::Sources::system()
{
    return Sources{
        .randomFill = [](std::span<std::uint8_t> out) { return secureRandomFill(out); },
        .localAddresses = [] { return localIPv4Addresses(); },
        .computerName = [] { return tavro::computerName(); },
    };
}

std::optional<PairingOffer> PairingOfferMaker::make(const MacIdentity& identity, std::uint16_t port, Date now)
{
    return make(identity, port, now, Sources::system());
}

std::optional<PairingOffer> PairingOfferMaker::make(const MacIdentity& identity, std::uint16_t port, Date now,
                                                    const Sources& sources)
{
    std::array<std::uint8_t, kTokenBytes> random{};
    // An empty function counts as a failed source, since calling it would throw. This comes before
    // anything else is built, so a failure leaves no half-made offer.
    if (!sources.randomFill || !sources.randomFill(random)) {
        logError("No pairing code made: the system's secure random source failed");
        return std::nullopt;
    }

    PairingOffer offer;
    offer.token = base64UrlEncode(random);
    offer.expires = now + kLifetime;
    // "Mac" stands in both for a missing source and, below, for an empty name.
    const std::string name = sources.computerName ? sources.computerName() : std::string("Mac");
    const auto addresses = sources.localAddresses ? sources.localAddresses() : std::vector<std::string>{};
    offer.uri = pairingURI(identity.id, name.empty() ? "Mac" : name, identity.privateKey.publicKeyX963(), offer.token,
                           port, addresses);
    return offer;
}

std::string PairingOfferMaker::pairingURI(const std::string& macID, const std::string& name,
                                          std::span<const std::uint8_t> publicKeyX963, const std::string& token,
                                          std::uint16_t port, const std::vector<std::string>& addresses)
{
    const std::array<std::pair<const char*, std::string>, 7> items{{
        {"v", "1"},
        {"id", macID},
        {"n", name},
        {"pk", base64UrlEncode(publicKeyX963)},
        {"t", token},
        {"p", std::to_string(port)},
        {"h", joined(addresses, ',')},
    }};
    std::string uri = "tavro://pair?";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            uri += '&';
        uri += percentEncoded(items[i].first);
        uri += '=';
        // Encoded after joining, so the commas between addresses stay readable, while a name such
        // as "A&B" becomes "A%26B" and cannot begin another item.
        uri += percentEncoded(items[i].second);
    }
    return uri;
}

} // namespace tavro
