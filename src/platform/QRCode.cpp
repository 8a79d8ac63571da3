#include "QRCode.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace tavro {
namespace {

constexpr int kQuietZone = 1; // modules of white around the code

} // namespace

QImage qrCodeImage(std::string_view text, int side)
{
    // The encoder takes a C string: a NUL inside would silently cut the text.
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return {};
    const std::string message(text);
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(message.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};

    const int modules = code->width + 2 * kQuietZone;
    if (side < modules)
        return {};

    QImage grid(modules, modules, QImage::Format_Grayscale8);
    if (grid.isNull())
        return {};
    grid.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        uchar* row = grid.scanLine(y + kQuietZone);
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1) // bit 0: dark module
                row[x + kQuietZone] = 0;
    }
    return grid.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace tavro
