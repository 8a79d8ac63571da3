#pragma once
// A pairing offer: a one-time token, the "tavro://pair?..." address that the
// QR code carries, and when the token stops being accepted. Made by
// PairingOfferMaker (sync), kept and shown by the model and the views.

#include "state/Records.h"

#include <string>

class QImage;

namespace tavro {

struct PairingOffer {
    std::string token; // 16 random bytes, base64url without padding
    std::string uri;
    Date expires{};

    bool operator==(const PairingOffer&) const = default;

    // The QR code of uri as a square image of size by size pixels; a null image
    // when it cannot be made. Draw it without smoothing (the modules must stay
    // sharp when the view scales it).
    QImage qrImage(double size) const;
};

} // namespace tavro
