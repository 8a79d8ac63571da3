/*
 * Draws the offer's uri as a QR code, giving a null image for unusable input or sizes.
 */
#include "PairingOffer.h"

#include "platform/QRCode.h"

#include <QImage>

#include <cmath>

namespace tavro {

QImage PairingOffer::qrImage(double size) const
{
    if (uri.empty() || !std::isfinite(size) || size < 1 || size > 1 << 14)
        return {};
    return qrCodeImage(uri, static_cast<int>(std::lround(size)));
}

} // namespace tavro
