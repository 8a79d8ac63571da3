#pragma once
// The Devices settings tab: one row per paired phone, in pairing order, with
// its model, last sync and counters. Rows are updated in place while the
// phones stay the same, so a row's Sync Now caption survives a counter change.

#include "KeyedListModel.h"
#include "ui/views/ModelLink.h"
#include "ui/views/RefreshThrottle.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavro {

class AppModel;
class AppModelBridge;

class DevicesSettingsModel : public tavro::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
public:
    enum Role {
        DeviceIDRole = Qt::UserRole + 1,
        NameRole,
        ModelRole,
        LastSyncRole,
        SyncedRole,
    };

    explicit DevicesSettingsModel(QObject* parent = nullptr);
    explicit DevicesSettingsModel(AppModel& model, QObject* parent = nullptr);

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);

    int rowCount(const QModelIndex& parent = {}) const override { return rowsIn(rows_, parent); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shown instead of the rows while no phone is paired.
    QString emptyText() const;
    // At once, without asking: the main window's device pane is the place that asks.
    Q_INVOKABLE void removeDevice(const QString& id);
    // Works the rows out again from the model (the last-sync texts age).
    Q_INVOKABLE void refresh();

signals:
    void bridgeChanged();

private:
    struct Row {
        QString key; // the device id
        QString name;
        QString model;
        QString lastSync;
        QString synced;
        bool operator==(const Row&) const = default;
    };
    static const ListRoles<Row>& roles();
    void attach(AppModel* model);
    std::vector<Row> makeRows() const;

    AppModelBridge* bridge_ = nullptr;
    ModelLink link_;
    std::vector<Row> rows_;
    // Every filed file changes a phone's counts: under a bridge, the rows
    // are updated at most every interval.
    RefreshThrottle throttle_{[this] { refresh(); }};
};

} // namespace tavro
