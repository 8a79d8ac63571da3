#pragma once
// The General settings tab: start at login, the notification switch, the
// bandwidth limit offered to phones, the sync service's state and the
// update controls. Values are read from the settings on every access and
// written at once, so every other reader of a key sees a change straight away.

#include "ui/views/ModelLink.h"
#include "ui/views/SettingsLink.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <vector>

namespace tavro {

class AppModel;
class AppModelBridge;
class Updater;

class GeneralSettingsPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_MOC_INCLUDE("ui/shell/Updater.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(tavro::Updater* updater READ updater WRITE setUpdater NOTIFY updaterChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY
                   notificationsEnabledChanged)
    Q_PROPERTY(QStringList bandwidthChoices READ bandwidthChoices CONSTANT)
    Q_PROPERTY(int bandwidthIndex READ bandwidthIndex WRITE setBandwidthIndex NOTIFY bandwidthChanged)
    Q_PROPERTY(QString bandwidthHelp READ bandwidthHelp CONSTANT)
    Q_PROPERTY(QString serviceText READ serviceText NOTIFY serviceChanged)
    Q_PROPERTY(bool serviceRunning READ serviceRunning NOTIFY serviceChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY updaterChanged)
    Q_PROPERTY(bool automaticChecksPossible READ automaticChecksPossible NOTIFY updaterChanged)
    Q_PROPERTY(QString versionText READ versionText NOTIFY updaterChanged)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY updaterChanged)
public:
    // The limits offered, in MB/s; 0 is no limit.
    static constexpr std::array<int, 5> kBandwidthChoices{0, 5, 10, 25, 50};

    explicit GeneralSettingsPresenter(QObject* parent = nullptr);
    GeneralSettingsPresenter(AppModel& model, Updater* updater, QObject* parent = nullptr);

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);
    Updater* updater() const { return updater_; }
    void setUpdater(Updater* updater);

    bool launchAtLogin() const;
    // Asks the model to register or unregister; the switch then shows what is
    // really registered, whether or not the change went through.
    void setLaunchAtLogin(bool enabled);

    bool notificationsEnabled() const;
    // Asks for permission when the switch goes from off to on, and only then.
    void setNotificationsEnabled(bool enabled);

    QStringList bandwidthChoices() const;
    // The choice of the stored limit; -1 when the stored value is none of them.
    int bandwidthIndex() const;
    void setBandwidthIndex(int index);
    QString bandwidthHelp() const;

    QString serviceText() const;
    // False while starting or failed: the text is shown in orange.
    bool serviceRunning() const;

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool enabled);
    // Whether the automatic switch can do anything: not without an updater
    // that has a feed. The stored choice stays as it is either way.
    bool automaticChecksPossible() const;
    QString versionText() const;
    bool canCheck() const;
    // Starts a check the user asked for; the view raises its window first.
    Q_INVOKABLE void checkNow();

signals:
    void bridgeChanged();
    void launchAtLoginChanged();
    void notificationsEnabledChanged();
    void bandwidthChanged();
    void serviceChanged();
    void updaterChanged();

private:
    void attach(AppModel* model);

    AppModelBridge* bridge_ = nullptr;
    AppModel* model_ = nullptr;
    QPointer<Updater> updater_;
    ModelLink loginLink_;
    ModelLink serviceLink_;
    SettingsLink settings_;
    std::vector<QMetaObject::Connection> updaterConnections_;
};

} // namespace tavro
