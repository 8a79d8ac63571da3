/*
 * Shows the app model's paired devices as list rows of ready-made display text. A bridge or a
 * model given directly ends in attach(), which subscribes to devicesChanged and refreshes. Each
 * refresh works out all rows anew and compares their ids with the shown ones: the same ids in the
 * same order are updated in place, anything else resets the list.
 */
#include "DevicesSettingsModel.h"

#include "AppModelBridge.h"
#include "state/AppModel.h"
#include "state/DisplayHelpers.h"

#include <QCoreApplication>
#include <QLocale>

namespace tavro {
namespace {

// Not QObject::tr: every settings text shares one context.
QString translated(const char* text) { return QCoreApplication::translate("Settings", text); }

// "%lld photos, %lld videos": each placeholder in turn, as the locale writes numbers.
QString syncedText(std::int64_t photos, std::int64_t videos)
{
    // In an English locale 1200 and 3 give "1,200 photos, 3 videos". The search restarts at the
    // front each time, which works because the placeholder already filled is gone. A translation
    // with fewer placeholders ends the loop early.
    QString text = translated("%lld photos, %lld videos");
    for (std::int64_t n : {photos, videos}) {
        const auto at = text.indexOf(QLatin1String("%lld"));
        if (at < 0)
            break;
        text.replace(at, 4, QLocale().toString(static_cast<qlonglong>(n)));
    }
    return text;
}

} // namespace

DevicesSettingsModel::DevicesSettingsModel(QObject* parent) : QAbstractListModel(parent) {}

DevicesSettingsModel::DevicesSettingsModel(AppModel& model, QObject* parent) : QAbstractListModel(parent)
{
    attach(&model);
}

void DevicesSettingsModel::setBridge(AppModelBridge* bridge)
{
    if (bridge_ == bridge)
        return;
    bridge_ = bridge;
    // Attached before the signal, so a handler of bridgeChanged already sees the new rows. A null
    // bridge empties the list.
    attach(bridge ? &bridge->model() : nullptr);
    emit bridgeChanged();
}

void DevicesSettingsModel::attach(AppModel* model)
{
    // Without this, the previous model would go on triggering refreshes after a switch.
    disconnect(connection_);
    model_ = model;
    if (model_)
        connection_ = connect(model_, &AppModel::devicesChanged, this, &DevicesSettingsModel::refresh);
    refresh();
}

int DevicesSettingsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DevicesSettingsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return r.name;
    case DeviceIDRole: return r.id;
    case ModelRole: return r.model;
    case LastSyncRole: return r.lastSync;
    case SyncedRole: return r.synced;
    default: return {};
    }
}

QHash<int, QByteArray> DevicesSettingsModel::roleNames() const
{
    return {{DeviceIDRole, "deviceID"}, {NameRole, "name"},     {ModelRole, "model"},
            {LastSyncRole, "lastSync"}, {SyncedRole, "synced"}};
}

QString DevicesSettingsModel::emptyText() const
{
    return translated("No phones are paired yet. Open Tavro from the menu bar to connect one.");
}

void DevicesSettingsModel::removeDevice(const QString& id)
{
    // The row stays until the model emits devicesChanged and refresh() drops it.
    if (model_)
        model_->removeDevice(id.toStdString());
}

std::vector<DevicesSettingsModel::Row> DevicesSettingsModel::makeRows() const
{
    std::vector<Row> rows;
    if (!model_)
        return rows;
    // Read once, so every row's relative time is measured from the same moment. The text is fixed
    // here and ages only with the next refresh.
    const Date now = model_->now();
    for (const auto& d : model_->devices())
        rows.push_back(Row{QString::fromStdString(d.id), QString::fromStdString(d.name),
                           QString::fromStdString(d.displayModel()), relativeText(d.lastSync, now),
                           syncedText(d.photos, d.videos)});
    return rows;
}

void DevicesSettingsModel::refresh()
{
    auto rows = makeRows();
    // Order counts too: going from ids a, b to b, a resets the list, though countChanged stays
    // silent because both have two rows. The four-iterator form also returns false for different
    // lengths.
    const bool sameIDs = std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                                    [](const Row& a, const Row& b) { return a.id == b.id; });
    if (!sameIDs) {
        const bool countChanges = rows.size() != rows_.size();
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == rows_[i])
            continue;
        // Only a row that differs is moved in and announced, so delegates of unchanged rows are
        // left alone.
        rows_[i] = std::move(rows[i]);
        emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
    }
}

} // namespace tavro
