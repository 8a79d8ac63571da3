#pragma once
// Images the QML views ask for by address:
//   image://symbol/<symbol name>/<rrggbb or aarrggbb>   a symbol in one colour
//   image://qr/<text in hex>                 a QR code of the text

#include <QQuickImageProvider>

namespace tavro {

class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

class QRImageProvider : public QQuickImageProvider {
public:
    // The address of the code for a text.
    static QString source(const QString& text);

    QRImageProvider();
    // A null image when the code cannot be made: the view then shows its spinner.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace tavro
