/*
 * Registers the QML types and controls style once per process, then equips each engine with image
 * providers and the bridge.
 */
#include "QmlSetup.h"

#include "AppModelBridge.h"
#include "ImageProviders.h"
#include "PairingPanelPresenter.h"
#include "SyncNowPresenter.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

namespace tavro {

void registerQmlTypes()
{
    // The static initialiser runs on the first call only, so callers can repeat the call freely.
    static const bool once = [] {
        // The views draw their own controls; Basic is the style that allows it.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        qmlRegisterUncreatableType<AppModelBridge>("Tavro", 1, 0, "AppModelBridge", "Handed over by the app");
        qmlRegisterType<SyncNowPresenter>("Tavro", 1, 0, "SyncNowPresenter");
        qmlRegisterType<PairingPanelPresenter>("Tavro", 1, 0, "PairingPanelPresenter");
        return true;
    }();
    (void)once;
}

void prepareEngine(QQmlEngine& engine, AppModelBridge& bridge)
{
    registerQmlTypes();
    // The engine takes ownership of both providers. The bridge stays the caller's and must outlive
    // its use in QML.
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.addImageProvider(QStringLiteral("qr"), new QRImageProvider);
    engine.rootContext()->setContextProperty(QStringLiteral("app"), &bridge);
}

} // namespace tavro
