#pragma once
// Makes pairing offers: a new one-time token from a secure random source, and
// the address a phone scans to reach and trust this computer.

#include "state/PairingOffer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavro {

struct MacIdentity;

struct PairingOfferMaker {
    static constexpr std::size_t kTokenBytes = 16;
    static constexpr auto kLifetime = std::chrono::seconds(600);

    // What an offer is made from; the defaults are the system's own.
    struct Sources {
        // Fills the bytes from a secure random source; false when it failed.
        std::function<bool(std::span<std::uint8_t>)> randomFill;
        std::function<std::vector<std::string>()> localAddresses;
        std::function<std::string()> computerName;
        static Sources system();
    };

    // A new offer with a new token, valid for 600 s from now. nullopt (and an
    // error logged) when no secure random bytes could be had: a guessable token
    // is never offered.
    static std::optional<PairingOffer> make(const MacIdentity& identity, std::uint16_t port, Date now);
    static std::optional<PairingOffer> make(const MacIdentity& identity, std::uint16_t port, Date now,
                                            const Sources& sources);

    // The address a phone scans: scheme "tavro", host "pair", and the items
    // v, id, n, pk, t, p, h in that order, each percent-encoded.
    static std::string pairingURI(const std::string& macID, const std::string& name,
                                  std::span<const std::uint8_t> publicKeyX963, const std::string& token,
                                  std::uint16_t port, const std::vector<std::string>& addresses);
};

} // namespace tavro
