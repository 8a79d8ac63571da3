#pragma once
// The Devices settings tab: one row per paired phone, in pairing order, with
// its model, last sync and counters. Rows are updated in place while the
// phones stay the same, so a row's Sync Now caption survives a counter change.

#include "BridgedListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavro {

class AppModel;

class DevicesSettingsModel : public tavro::BridgedListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
public:
    explicit DevicesSettingsModel(QObject* parent = nullptr);
    explicit DevicesSettingsModel(AppModel& model, QObject* parent = nullptr);

    enum Role {
        DeviceIDRole = Qt::UserRole + 1,
        NameRole,
        ModelRole,
        LastSyncRole,
        SyncedRole,
    };

    // Shown instead of the rows while no phone is paired.
    QString emptyText() const;
    // At once, without asking: the main window's device pane is the place that asks.
    Q_INVOKABLE void removeDevice(const QString& id);
    // Works the rows out again from the model (the last-sync texts age).
    Q_INVOKABLE void refresh() override;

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
    std::vector<Row> makeRows(const AppModel& m) const;

    std::vector<Row> rows_;
};

} // namespace tavro
