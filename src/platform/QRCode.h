#pragma once
// QR codes as images: error correction level M over the text's UTF-8 bytes.

#include <QImage>

#include <string_view>

namespace tavro {

// A square image of side pixels, black modules on white with a one-module
// quiet zone, scaled without smoothing so the modules stay sharp. A null image
// when the text cannot be encoded or side is too small to give every module a
// pixel.
QImage qrCodeImage(std::string_view text, int side);

} // namespace tavro
