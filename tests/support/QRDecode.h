#pragma once
// Reads a QR code back with zbar-tools' zbarimg.

#include <QImage>

#include <optional>
#include <string>

namespace tavro::test {

// True when zbarimg can be run.
bool haveZbarimg();
// The text of the one code in the image; nullopt when none is found.
std::optional<std::string> decodeQR(const QImage& image);

} // namespace tavro::test
