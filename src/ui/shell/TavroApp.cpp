#include "TavroApp.h"

#include "DesktopScheme.h"
#include "StatusTray.h"
#include "Updater.h"
#include "WindowRouter.h"
#include "state/AppModel.h"
#include "sync/PairingOfferMaker.h"
#include "ui/panel/USBImporterSource.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/Appearance.h"
#include "ui/views/QmlSetup.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace tavro {

TavroApp::TavroApp(AppModel& model, bool useTray, QObject* parent) : QObject(parent), model_(model), useTray_(useTray)
{
    registerQmlTypes();
    engine_ = std::make_unique<QQmlApplicationEngine>();

    AppModelBridge::Environment env;
    env.makeRefreshTimer = makeQtTimer;
    env.makeOffer = [](const MacIdentity& identity, std::uint16_t port, Date now) {
        return PairingOfferMaker::make(identity, port, now);
    };
    // A window opened from the popup comes in front of it: the popup closes
    // (a compositor that raises nothing on request would leave it on top),
    // right after the window asks to be activated, since Wayland grants that
    // on behalf of the window that has the focus, the popup.
    const auto openFromPanel = [this](const QString& id) {
        router_->open(id);
        if (tray_)
            tray_->closePopup();
    };
    env.actions.openWindow = openFromPanel;
    env.actions.dismissWindow = [this](const QString& id) { router_->dismiss(id); };
    env.actions.openSettings = [openFromPanel] { openFromPanel(QStringLiteral("settings")); };
    env.actions.checkForUpdates = [this] { updater().checkForUpdates(); };
    env.actions.quit = [] { QCoreApplication::quit(); };
    bridge_ = std::make_unique<AppModelBridge>(model_, std::move(env));
    prepareEngine(*engine_);
    scheme_ = std::make_unique<DesktopScheme>(Appearance::of(*engine_));

    router_ = std::make_unique<WindowRouter>(*engine_, *bridge_);
}

TavroApp::~TavroApp()
{
    // Views go before the bridge they bind to.
    tray_.reset();
    bridge_->setUSBSource(nullptr);
    router_.reset();
    scheme_.reset();
    engine_.reset();
}

void TavroApp::launch()
{
    startServices();
    showLaunchWindows();
}

void TavroApp::makeViews()
{
    if (!tray_)
        tray_ = std::make_unique<StatusTray>(*bridge_, *engine_, useTray_);
}

void TavroApp::showLaunchWindows()
{
    makeViews();
    if (!model_.onboardingDone()) {
        // The panel window would cover it and take its focus.
        tray_->holdPanelWhile(router_->open(QStringLiteral("onboarding")));
    }
    tray_->showPanelWindow();
}

void TavroApp::setTrayShown(bool shown)
{
    useTray_ = shown;
    if (tray_)
        tray_->setTrayShown(shown);
}

bool TavroApp::showPanel()
{
    if (!tray_)
        return false;
    tray_->showPanel();
    return tray_->panel() && tray_->panel()->isVisible();
}

Updater& TavroApp::updater()
{
    if (!updater_)
        updater_ = Updater::makeForApp(model_.sharedDefaults());
    return *updater_;
}

void TavroApp::startServices()
{
    model_.start();
    if (model_.usb()) {
        usbSource_ = std::make_unique<USBImporterSource>(*model_.usb());
        bridge_->setUSBSource(usbSource_.get());
    }
    bridge_->setUpdater(&updater());
}

} // namespace tavro
