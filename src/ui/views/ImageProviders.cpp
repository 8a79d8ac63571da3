/*
 * Draws the pictures QML asks for by URL, each from its id alone: a symbol with a colour, or a QR
 * code whose text travels as hex. QRImageProvider's source and requestImage are inverses and must
 * change together.
 */
#include "ImageProviders.h"

#include "Symbols.h"
#include "platform/QRCode.h"

#include <algorithm>

namespace tavro {

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const int slash = id.indexOf('/');
    const QString name = slash < 0 ? id : id.left(slash);
    // An id "photo/ff0000" gives the symbol photo in #ff0000. No slash, or a colour that does not
    // parse, gives black.
    const QColor color = slash < 0 ? QColor(Qt::black) : QColor(QLatin1Char('#') + id.mid(slash + 1));
    // An unset size has sides of -1 or 0, so 16 is the floor.
    const int px = std::max({requestedSize.width(), requestedSize.height(), 16});
    QImage image = renderSymbol(name, color.isValid() ? color : QColor(Qt::black), px);
    if (size)
        *size = image.size();
    return image;
}

QString QRImageProvider::source(const QString& text)
{
    // Hex keeps slashes and question marks in the text from being read as parts of the URL: "a/b"
    // becomes 612f62.
    return text.isEmpty() ? QString() : QStringLiteral("image://qr/") + QString::fromLatin1(text.toUtf8().toHex());
}

QRImageProvider::QRImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage QRImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QByteArray text = QByteArray::fromHex(id.toLatin1());
    const int px = requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 440;
    // Empty text gives a null image, whose reported size is 0 by 0.
    QImage image = text.isEmpty() ? QImage() : qrCodeImage(std::string_view(text.constData(), text.size()), px);
    if (size)
        *size = image.size();
    return image;
}

} // namespace tavro
