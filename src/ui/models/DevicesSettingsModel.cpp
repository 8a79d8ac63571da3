/*
 * Builds the rows of the devices settings list and its fixed texts, translated in one shared
 * context. A model's device change leads through the base to refresh, which makes a row for each
 * device and lets applyRows update the list by device id. Removal goes to the app model and leaves
 * the rows to a later refresh.
 */
#include "DevicesSettingsModel.h"

#include "state/AppModel.h"
#include "state/DisplayHelpers.h"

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
        // Four is the length of "%lld". With 12 and 3, the first pass writes 12 and the second
        // finds the remaining placeholder; a translation with fewer placeholders ends the loop
        // early.
        text.replace(at, 4, integerText(n));
    }
    return text;
}

} // namespace

// Every filed file changes a phone's counts: the base paces the updates under a bridge.
DevicesSettingsModel::DevicesSettingsModel(QObject* parent) : BridgedListModel({&AppModel::devicesChanged}, parent)
{
    showRows(rows_, roles(), NameRole);
}

DevicesSettingsModel::DevicesSettingsModel(AppModel& model, QObject* parent) : DevicesSettingsModel(parent)
{
    // Called here and not from the base's constructor, since refresh is pure virtual there and the
    // rows must already be registered.
    attach(&model);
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

QString DevicesSettingsModel::emptyText() const
{
    return translated("No phones are paired yet. Open Tavro from the menu bar to connect one.");
}

void DevicesSettingsModel::removeDevice(const QString& id)
{
    if (AppModel* m = model())
        m->removeDevice(id.toStdString());
    // Comes after the removal has been asked for, and also runs with no model attached.
    throttle().showUserChange();
}

std::vector<DevicesSettingsModel::Row> DevicesSettingsModel::makeRows(const AppModel& m) const
{
    std::vector<Row> rows;
    const Date now = m.now();
    for (const auto& d : m.devices())
        rows.push_back(Row{QString::fromStdString(d.id), QString::fromStdString(d.name),
                           QString::fromStdString(d.displayModel()), relativeText(d.lastSync, now),
                           syncedText(d.photos, d.videos)});
    return rows;
}

// Without a model an empty set is applied, which removes the rows with the proper signals.
void DevicesSettingsModel::refresh() { applyRows(rows_, model() ? makeRows(*model()) : std::vector<Row>{}); }

} // namespace tavro
