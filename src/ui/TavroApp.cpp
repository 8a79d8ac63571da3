/*
 * Builds the user interface around an AppModel owned elsewhere and takes it down in a fixed order.
 * The constructor makes the QML engine, the bridge, the window router and the tray, with later
 * parts borrowing references to earlier ones. showLaunchWindows then opens what the user sees
 * first, and startServices starts the model and hands the bridge its USB source and updater.
 */
#include "TavroApp.h"

#include "AppModelBridge.h"
#include "Appearance.h"
#include "DesktopScheme.h"
#include "QmlSetup.h"
#include "StatusTray.h"
#include "Updater.h"
#include "WindowRouter.h"
#include "USBImporterSource.h"
#include "state/AppModel.h"
#include "sync/PairingOffer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace tavro {

TavroApp::TavroApp(AppModel& model, bool useTray, QObject* parent) : QObject(parent), model_(model)
{
    registerQmlTypes();
    engine_ = std::make_unique<QQmlApplicationEngine>();

    AppModelBridge::Environment env;
    env.makeRefreshTimer = makeQtTimer;
    env.makeOffer = [](const MacIdentity& identity, std::uint16_t port, Date now) {
        return PairingOffer::make(identity, port, now);
    };
    // These callbacks look up router_ only when they run, so they can be set before the router
    // exists. The router itself needs the bridge, so calling one of them during construction would
    // dereference null.
    env.actions.openWindow = [this](const QString& id) { router_->open(id); };
    env.actions.dismissWindow = [this](const QString& id) { router_->dismiss(id); };
    env.actions.openSettings = [this] { router_->open(QStringLiteral("settings")); };
    env.actions.checkForUpdates = [] { Updater::shared().checkForUpdates(); };
    env.actions.quit = [] { QCoreApplication::quit(); };
    bridge_ = std::make_unique<AppModelBridge>(model_, std::move(env));
    prepareEngine(*engine_);
    scheme_ = std::make_unique<DesktopScheme>(Appearance::of(*engine_), QDBusConnection::sessionBus());

    router_ = std::make_unique<WindowRouter>(*engine_, *bridge_);
    tray_ = std::make_unique<StatusTray>(*bridge_, *engine_, useTray);
}

TavroApp::~TavroApp()
{
    // Views go before the bridge they bind to.
    tray_.reset();
    // The bridge holds a plain pointer to usbSource_, which is declared later and so destroyed
    // before bridge_; clearing it here keeps the bridge from outliving what it points to.
    bridge_->setUSBSource(nullptr);
    router_.reset();
    scheme_.reset();
    engine_.reset();
}

void TavroApp::showLaunchWindows()
{
    if (!model_.onboardingDone())
        router_->open(QStringLiteral("onboarding"));
    if (!tray_->hasTrayIcon())
        tray_->showPanel();
}

void TavroApp::startServices()
{
    model_.start();
    // Asked only after start(); a model without a USB importer leaves the bridge with no source.
    if (model_.usb()) {
        usbSource_ = std::make_unique<USBImporterSource>(*model_.usb());
        bridge_->setUSBSource(usbSource_.get());
    }
    bridge_->setUpdater(&Updater::shared());
}

} // namespace tavro
