#pragma once
// The page of one paired phone: its identity and state, totals, network
// figures, the Sync Now footer, the name field and the removal. With no
// paired phone of that id the page says "Device Removed".
//
// The name field is the page's own text: loaded from the model when the page
// appears or shows another phone, changed by typing, and only a submit
// renames the phone.

#include "ui/views/ModelLink.h"
#include "ui/views/RefreshThrottle.h"

#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <string>

namespace tavro {

class AppModel;
class AppModelBridge;
struct PairedDevice;

class DevicePresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY changed)
    Q_PROPERTY(QString deviceID READ deviceID WRITE setDeviceID NOTIFY deviceIDChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString modelText READ modelText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY changed)
    Q_PROPERTY(QString pairedText READ pairedText NOTIFY changed)
    Q_PROPERTY(QString photosText READ photosText NOTIFY changed)
    Q_PROPERTY(QString videosText READ videosText NOTIFY changed)
    Q_PROPERTY(QString transferredText READ transferredText NOTIFY changed)
    Q_PROPERTY(QString averageSpeedText READ averageSpeedText NOTIFY changed)
    Q_PROPERTY(QString lastSyncSpeedText READ lastSyncSpeedText NOTIFY changed)
    Q_PROPERTY(QString lastAddressText READ lastAddressText NOTIFY changed)
    Q_PROPERTY(QString rightNowText READ rightNowText NOTIFY changed)
    Q_PROPERTY(QString syncFooter READ syncFooter NOTIFY changed)
    Q_PROPERTY(QString removeTitle READ removeTitle NOTIFY changed)
public:
    explicit DevicePresenter(QObject* parent = nullptr);
    explicit DevicePresenter(AppModel& model, const QTimeZone& zone = QTimeZone::systemTimeZone(),
                             QObject* parent = nullptr);

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);
    QString deviceID() const { return deviceID_; }
    // Another phone: the name field takes that phone's name (empty when there is none).
    void setDeviceID(const QString& id);
    QString name() const { return name_; }
    void setName(const QString& name);

    bool exists() const;
    // The phone's name as the model holds it (the page's title).
    QString title() const;
    QString modelText() const;
    // "Syncing", "On standby" or "Not connected".
    QString statusText() const;
    QString lastSyncText() const;
    QString pairedText() const;
    QString photosText() const;
    QString videosText() const;
    QString transferredText() const;
    // The average over its syncs with a start time; "—" without one.
    QString averageSpeedText() const;
    // The speed and transport of the latest sync; empty (no row) when the
    // latest sync has no start time or there is none.
    QString lastSyncSpeedText() const;
    QString lastAddressText() const;
    // "12 MB/s · 3 files at once" while uploads are in flight; else empty (no row).
    QString rightNowText() const;
    QString syncFooter() const;
    // "Remove Pixel 8?"
    QString removeTitle() const;

    // The page appeared: the name field shows the phone's name.
    Q_INVOKABLE void appeared();
    // Works the texts out again ("Last sync" moves on with the clock).
    Q_INVOKABLE void refresh() { emit changed(); }
    // Return in the name field: renames the phone to the field's text as it is.
    Q_INVOKABLE void submitName();
    // "Remove" in the confirmation: the phone is removed, then the page leaves.
    Q_INVOKABLE void remove();

signals:
    void changed();
    void deviceIDChanged();
    void nameChanged();
    // The user removed the phone: the window goes back to the Overview.
    void removed();

private:
    void attach(AppModel* model);
    std::optional<PairedDevice> device() const;
    std::string id() const { return deviceID_.toStdString(); }
    void loadName();

    AppModelBridge* bridge_ = nullptr;
    ModelLink link_;
    // Under a bridge, the model's changes redraw the page at most every interval.
    RefreshThrottle refresh_{[this] { emit changed(); }};
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    QString deviceID_;
    QString name_;
};

} // namespace tavro
