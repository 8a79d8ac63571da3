#include "QmlSetup.h"

#include "ImageProviders.h"

#include <QQmlEngine>
#include <QQuickStyle>

// Made by qt_add_qml_module from the types marked QML_ELEMENT. Called by
// hand: in a static library nothing else would keep its registration linked.
void qml_register_types_Tavro();

namespace tavro {

void registerQmlTypes()
{
    static const bool once = [] {
        // The views draw their own controls; Basic is the style that allows it.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        qml_register_types_Tavro();
        return true;
    }();
    (void)once;
}

void prepareEngine(QQmlEngine& engine)
{
    registerQmlTypes();
    // The module lives at qrc:/Tavro.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.addImageProvider(QStringLiteral("qr"), new QRImageProvider);
}

QUrl viewUrl(const QString& name) { return QUrl(QStringLiteral("qrc:/Tavro/") + name + QStringLiteral(".qml")); }

} // namespace tavro
