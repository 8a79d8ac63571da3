/*
 * Turns the model's change signals into properties and row lists for QML, and turns clicks into
 * calls on the model, the USB source or the app's actions. Status, error and USB changes pass
 * through throttles that share one pacer, so a burst of changes need not redraw each time; pairing
 * and menu changes are passed on at once. The text getters read the model on every call, so a
 * signal only has to say that something changed. Dismissing an error and starting or stopping a
 * USB import end in showUserChange, which skips the wait.
 */
#include "AppModelBridge.h"

#include "ImageProviders.h"
#include "Symbols.h"
#include "state/AppModel.h"
#include "ui/models/DeviceCardsModel.h"
#include "ui/panel/USBImportCardModel.h"
#include "ui/shell/Updater.h"

#include <QCoreApplication>

namespace tavro {
namespace {

SyncStatus toStatus(int status)
{
    // QML passes a plain int, so a value outside the enum is pulled to its nearest end: -1 becomes
    // 0, and one above offline becomes offline. This relies on offline being the last status; one
    // added after it would be shown as offline.
    return static_cast<SyncStatus>(std::clamp(status, 0, static_cast<int>(SyncStatus::offline)));
}

} // namespace

// Members are made in the order the header declares them: env_ before the pacer that reads it, the
// pacer before the cards and throttles that share it. The initialisers read env_, as the parameter
// env has been moved from by then.
AppModelBridge::AppModelBridge(AppModel& model, Environment env, QObject* parent)
    : QObject(parent), model_(model), env_(std::move(env)),
      pacer_(std::make_shared<RefreshPacer>(env_.makeRefreshTimer)),
      keeper_(std::make_unique<PairingOfferKeeper>(model, env_.makeTimer, env_.makeOffer)),
      cards_(std::make_unique<DeviceCardsModel>(model, pacer_)), usbRows_(std::make_unique<USBCardsModel>()),
      menuRows_(std::make_unique<MenuRowsModel>()), hasDevices_(!model.devices().empty()),
      statusRefresh_([this] { emit statusChanged(); }, pacer_), errorRefresh_([this] { emit errorChanged(); }, pacer_),
      usbRefresh_([this] { emit usbCardsChanged(); }, pacer_)
{
    // The bridge listens to its own signal, so emitting it is all that is needed to rebuild the
    // rows.
    connect(this, &AppModelBridge::usbCardsChanged, this, [this] { usbRows_->setRows(usbCards()); });
    connect(this, &AppModelBridge::menuRowsChanged, this, [this] { menuRows_->setRows(menuRows()); });
    // No menuRowsChanged has been sent yet, so the first rows are set by hand. The USB rows can
    // stay empty until setUSBSource.
    menuRows_->setRows(menuRows());
    connect(&model_, &AppModel::statusChanged, this, [this] { statusRefresh_.request(); });
    // Every filed file changes the devices' counts; only pairing and removal change this.
    connect(&model_, &AppModel::devicesChanged, this, [this] {
        // hasDevices_ is the answer last announced, hasDevices() the model's answer now. The first
        // pairing turns false into true and is announced; a second phone leaves both true and
        // stops here.
        if (hasDevices_ == hasDevices())
            return;
        hasDevices_ = !hasDevices_;
        emit devicesChanged();
    });
    // Both errors share one throttle because errorText can show either and all the error
    // properties notify through errorChanged.
    for (auto sig : {&AppModel::lastErrorChanged, &AppModel::serverErrorChanged})
        connect(&model_, sig, this, [this] { errorRefresh_.request(); });
    connect(&model_, &AppModel::pairingChanged, this, &AppModelBridge::pairingChanged);
}

AppModelBridge::~AppModelBridge() = default;

void AppModelBridge::setUpdater(Updater* updater)
{
    // Without this a replaced updater that still lives would go on changing the menu, and setting
    // the same one twice would connect it twice.
    if (updater_)
        disconnect(updater_, nullptr, this, nullptr);
    updater_ = updater;
    if (updater_)
        connect(updater_, &Updater::canCheckChanged, this, &AppModelBridge::menuRowsChanged);
    emit menuRowsChanged();
    emit updaterChanged();
}

Updater* AppModelBridge::updater() const { return updater_; }

void AppModelBridge::setTrayShown(bool shown)
{
    if (trayShown_ == shown)
        return;
    trayShown_ = shown;
    emit trayShownChanged();
}

void AppModelBridge::setUSBSource(USBImportSource* source)
{
    if (usb_)
        disconnect(usb_, nullptr, this, nullptr);
    usb_ = source;
    if (usb_)
        connect(usb_, &USBImportSource::phonesChanged, this, [this] { usbRefresh_.request(); });
    // Sent directly, not through the throttle, so a new source's phones show at once and a null
    // source clears the cards.
    emit usbCardsChanged();
}

int AppModelBridge::status() const { return static_cast<int>(model_.status()); }
QString AppModelBridge::statusTitle() const { return title(model_.status()); }
QString AppModelBridge::menuBarSymbol() const { return tavro::menuBarSymbol(model_.status()); }
bool AppModelBridge::hasDevices() const { return !model_.devices().empty(); }
DeviceCardsModel* AppModelBridge::deviceCards() const { return cards_.get(); }

std::vector<USBCardRow> AppModelBridge::usbCards() const
{
    std::vector<USBCardRow> cards;
    if (!usb_)
        return cards;
    for (const auto& phone : usb_->phones())
        cards.push_back({QString::fromStdString(phone.id), usbCardTexts(phone)});
    return cards;
}

QString AppModelBridge::errorText() const
{
    // The last error hides the server error while both are set; dismissing it brings the server
    // error into view.
    if (model_.lastError())
        return QString::fromStdString(*model_.lastError());
    if (model_.serverError())
        return QString::fromStdString(*model_.serverError());
    return {};
}

bool AppModelBridge::errorDismissable() const { return model_.lastError().has_value(); }

QString AppModelBridge::serverError() const
{
    return model_.serverError() ? QString::fromStdString(*model_.serverError()) : QString();
}

QString AppModelBridge::pairingURI() const
{
    return model_.pairing() ? QString::fromStdString(model_.pairing()->uri) : QString();
}

QString AppModelBridge::pairingQRSource() const { return QRImageProvider::source(pairingURI()); }

std::vector<MenuRow> AppModelBridge::menuRows() const
{
    const bool canCheck = updater_ && updater_->canCheck();
    // The texts are looked up under the context MenuBarView, not this class's name, so their
    // translations must be filed there.
    const auto tr = [](const char* text) { return QCoreApplication::translate("MenuBarView", text); };
    // triggerMenuRow compares against these keys, so a key changed here must change there too.
    return {{"open", tr("Open Tavro"), "macwindow", true},
            {"photos", tr("Open Photos"), "photo.on.rectangle", true},
            {"settings", tr("Settings\u2026"), "gearshape", true},
            {"updates", tr("Check for Updates\u2026"), "arrow.down.circle", canCheck},
            {"quit", tr("Quit Tavro"), "power", true}};
}

void AppModelBridge::triggerMenuRow(const QString& key)
{
    // Calling an empty std::function throws, so an action the app left out does nothing instead.
    const auto call = [](const std::function<void()>& fn) {
        if (fn)
            fn();
    };
    if (key == "open") {
        if (env_.actions.openWindow)
            env_.actions.openWindow(QStringLiteral("main"));
    } else if (key == "photos") {
        if (env_.actions.openPhotos)
            env_.actions.openPhotos();
        else
            model_.openPhotos();
    } else if (key == "settings") {
        call(env_.actions.openSettings);
    } else if (key == "updates") {
        // Asked again at the click, since the row's enabled state dates from the last rebuild.
        if (updater_ && updater_->canCheck())
            call(env_.actions.checkForUpdates);
    } else if (key == "quit") {
        call(env_.actions.quit);
    }
}

void AppModelBridge::connectPhone()
{
    if (env_.actions.openWindow)
        env_.actions.openWindow(QStringLiteral("onboarding"));
}

void AppModelBridge::showUserChange()
{
    // The waiting redraws of the bridge and its cards run first; the signal then lets the
    // presenters run theirs.
    statusRefresh_.flush();
    errorRefresh_.flush();
    usbRefresh_.flush();
    cards_->flushRefresh();
    emit userChangeMade();
}

void AppModelBridge::dismissError()
{
    model_.setLastError(std::nullopt);
    // The model's change only requests a redraw, which may wait for the interval; this shows the
    // cleared error right away.
    showUserChange();
}

void AppModelBridge::importUSB(const QString& phoneID)
{
    if (usb_)
        usb_->startImport(phoneID.toStdString());
    showUserChange();
}

void AppModelBridge::stopUSB(const QString& phoneID)
{
    if (usb_)
        usb_->stopImport(phoneID.toStdString());
    showUserChange();
}

QString AppModelBridge::badgeSymbol(int status) const { return tavro::badgeSymbol(toStatus(status)); }
QString AppModelBridge::badgeColorRole(int status) const { return tavro::badgeColorRole(toStatus(status)); }

} // namespace tavro
