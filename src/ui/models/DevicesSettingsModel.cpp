#include "DevicesSettingsModel.h"

#include "state/AppModel.h"
#include "state/DisplayHelpers.h"
#include "ui/views/AppModelBridge.h"

#include <QCoreApplication>

namespace tavro {
namespace {

// Not QObject::tr: every settings text shares one context.
QString translated(const char* text) { return QCoreApplication::translate("Settings", text); }

// "%lld photos, %lld videos": each placeholder in turn, as the locale writes numbers.
QString syncedText(std::int64_t photos, std::int64_t videos)
{
    QString text = translated("%lld photos, %lld videos");
    for (std::int64_t n : {photos, videos}) {
        const auto at = text.indexOf(QLatin1String("%lld"));
        if (at < 0)
            break;
        text.replace(at, 4, integerText(n));
    }
    return text;
}

} // namespace

DevicesSettingsModel::DevicesSettingsModel(QObject* parent) : KeyedListModel(parent) {}

DevicesSettingsModel::DevicesSettingsModel(AppModel& model, QObject* parent) : KeyedListModel(parent)
{
    attach(&model);
}

void DevicesSettingsModel::setBridge(AppModelBridge* bridge)
{
    if (bridge_ == bridge)
        return;
    bridge_ = bridge;
    throttle_.follow(bridge, this);
    attach(bridge ? &bridge->model() : nullptr);
    emit bridgeChanged();
}

void DevicesSettingsModel::attach(AppModel* model)
{
    link_.attach(model, this, {&AppModel::devicesChanged}, [this] { throttle_.request(); });
    refresh();
}

const ListRoles<DevicesSettingsModel::Row>& DevicesSettingsModel::roles()
{
    static const ListRoles<Row> roles{
        {DeviceIDRole, "deviceID", &Row::key}, {NameRole, "name", &Row::name},
        {ModelRole, "model", &Row::model},     {LastSyncRole, "lastSync", &Row::lastSync},
        {SyncedRole, "synced", &Row::synced},
    };
    return roles;
}

QVariant DevicesSettingsModel::data(const QModelIndex& index, int role) const
{
    return roleData(rows_, index, role, roles(), NameRole);
}

QHash<int, QByteArray> DevicesSettingsModel::roleNames() const { return roleNamesOf(roles()); }

QString DevicesSettingsModel::emptyText() const
{
    return translated("No phones are paired yet. Open Tavro from the menu bar to connect one.");
}

void DevicesSettingsModel::removeDevice(const QString& id)
{
    if (AppModel* model = link_.model())
        model->removeDevice(id.toStdString());
    throttle_.showUserChange();
}

std::vector<DevicesSettingsModel::Row> DevicesSettingsModel::makeRows() const
{
    std::vector<Row> rows;
    const AppModel* model = link_.model();
    if (!model)
        return rows;
    const Date now = model->now();
    for (const auto& d : model->devices())
        rows.push_back(Row{QString::fromStdString(d.id), QString::fromStdString(d.name),
                           QString::fromStdString(d.displayModel()), relativeText(d.lastSync, now),
                           syncedText(d.photos, d.videos)});
    return rows;
}

void DevicesSettingsModel::refresh() { applyRows(rows_, makeRows()); }

} // namespace tavro
