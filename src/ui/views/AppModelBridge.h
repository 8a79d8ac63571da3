#pragma once
// The application model as the QML views see it: observable properties that
// follow the model's change signals, the device cards as a list model, and
// the actions of the menu-bar panel. Made once per engine and handed to each
// window's root view as its required property "bridge".

#include "PairingOfferKeeper.h"
#include "RefreshThrottle.h"
#include "platform/Timer.h"
#include "ui/models/DeviceCardsModel.h"
#include "ui/models/MenuRowsModel.h"
#include "ui/models/USBCardsModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavro {

class AppModel;
class USBImportSource;
class Updater;

// What the panel's rows and buttons do; the app fills these in.
struct UiActions {
    // Opens (or raises) the window with the id, then activates the app.
    std::function<void(const QString& id)> openWindow;
    // Closes the window with the id if it is open.
    std::function<void(const QString& id)> dismissWindow;
    std::function<void()> openSettings;
    std::function<void()> checkForUpdates;
    std::function<void()> quit;
    // Empty: the model's openPhotos.
    std::function<void()> openPhotos;
};

class AppModelBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Handed over by the app")
    Q_MOC_INCLUDE("ui/shell/Updater.h")
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY statusChanged)
    Q_PROPERTY(QString menuBarSymbol READ menuBarSymbol NOTIFY statusChanged)
    Q_PROPERTY(bool hasDevices READ hasDevices NOTIFY devicesChanged)
    Q_PROPERTY(tavro::DeviceCardsModel* deviceCards READ deviceCards CONSTANT)
    Q_PROPERTY(tavro::USBCardsModel* usbCards READ usbCardsModel CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool errorDismissable READ errorDismissable NOTIFY errorChanged)
    Q_PROPERTY(QString serverError READ serverError NOTIFY errorChanged)
    Q_PROPERTY(QString pairingURI READ pairingURI NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingQRSource READ pairingQRSource NOTIFY pairingChanged)
    Q_PROPERTY(tavro::MenuRowsModel* menuRows READ menuRowsModel CONSTANT)
    Q_PROPERTY(tavro::Updater* updater READ updater NOTIFY updaterChanged)
    Q_PROPERTY(bool trayShown READ trayShown NOTIFY trayShownChanged)
public:
    struct Environment {
        TimerFactory makeTimer = makeQtTimer;
        // Empty: offers come from the model's own maker.
        PairingOfferKeeper::OfferMaker makeOffer;
        UiActions actions;
        // Pace the views' redraws while the model changes fast (RefreshThrottle);
        // empty: every change redraws at once. The app gives Qt's timers.
        TimerFactory makeRefreshTimer;
    };

    AppModelBridge(AppModel& model, Environment env, QObject* parent = nullptr);
    ~AppModelBridge() override;

    AppModel& model() const { return model_; }
    TimerFactory timerFactory() const { return env_.makeTimer; }
    // The one interval of every RefreshThrottle under this bridge.
    const std::shared_ptr<RefreshPacer>& refreshPacer() const { return pacer_; }
    PairingOfferKeeper& pairingKeeper() { return *keeper_; }
    UiActions& actions() { return env_.actions; }

    // Shown once they exist: the updater is made after the services start.
    void setUpdater(Updater* updater);
    Updater* updater() const;
    void setUSBSource(USBImportSource* source);
    // Whether the app's icon is in a system tray now (the texts that say where
    // Tavro is follow it); false until told.
    bool trayShown() const { return trayShown_; }
    void setTrayShown(bool shown);

    int status() const;
    QString statusTitle() const;
    QString menuBarSymbol() const;
    bool hasDevices() const;
    DeviceCardsModel* deviceCards() const;
    // One card per phone on USB.
    USBCardsModel* usbCardsModel() const { return usbRows_.get(); }
    QString errorText() const;
    // The last error can be dismissed; the server error stays until the service is back.
    bool errorDismissable() const;
    QString serverError() const;
    QString pairingURI() const;
    // The QR image of the offer (image://qr/...); empty without an offer.
    QString pairingQRSource() const;
    // The rows of the panel's menu.
    MenuRowsModel* menuRowsModel() const { return menuRows_.get(); }

    // After a change the user made: every redraw that waits for its interval
    // runs now, here and in the presenters that follow this bridge.
    void showUserChange();

    Q_INVOKABLE void triggerMenuRow(const QString& key);
    Q_INVOKABLE void connectPhone();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void importUSB(const QString& phoneID);
    Q_INVOKABLE void stopUSB(const QString& phoneID);
    // The badge's symbol and colour role for a status.
    Q_INVOKABLE QString badgeSymbol(int status) const;
    Q_INVOKABLE QString badgeColorRole(int status) const;

signals:
    void statusChanged();
    void devicesChanged();
    void usbCardsChanged();
    void errorChanged();
    void pairingChanged();
    void menuRowsChanged();
    void updaterChanged();
    void trayShownChanged();
    // See showUserChange.
    void userChangeMade();

private:
    // The rows as the model shows them now.
    std::vector<USBCardRow> usbCards() const;
    std::vector<MenuRow> menuRows() const;

    AppModel& model_;
    Environment env_;
    bool trayShown_ = false;
    std::shared_ptr<RefreshPacer> pacer_;
    std::unique_ptr<PairingOfferKeeper> keeper_;
    std::unique_ptr<DeviceCardsModel> cards_;
    std::unique_ptr<USBCardsModel> usbRows_;
    std::unique_ptr<MenuRowsModel> menuRows_;
    QPointer<Updater> updater_;
    QPointer<USBImportSource> usb_;
    bool hasDevices_ = false;
    RefreshThrottle statusRefresh_;
    RefreshThrottle errorRefresh_;
    RefreshThrottle usbRefresh_;
};

} // namespace tavro
