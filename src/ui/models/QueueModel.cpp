#include "QueueModel.h"

#include "state/AppModel.h"
#include "state/DisplayHelpers.h"
#include "ui/views/AppModelBridge.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>

namespace tavro {
namespace {

QString stateName(LiveSession::Item::StateKind kind)
{
    using K = LiveSession::Item::StateKind;
    switch (kind) {
    case K::transferring:
        return QStringLiteral("transferring");
    case K::duplicate:
        return QStringLiteral("duplicate");
    case K::done:
        return QStringLiteral("done");
    case K::failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace

double queueFraction(const LiveSession& live, const LiveSession::Item& item)
{
    const auto upload = live.uploads.find(item.hash);
    if (upload == live.uploads.end())
        return 0;
    return static_cast<double>(upload->second.received)
        / static_cast<double>(std::max<std::int64_t>(upload->second.size, 1));
}

QueueModel::QueueModel(QObject* parent) : KeyedListModel(parent) {}

QueueModel::QueueModel(AppModel& model, QObject* parent) : KeyedListModel(parent) { attach(&model); }

void QueueModel::setBridge(AppModelBridge* bridge)
{
    if (bridge_ == bridge)
        return;
    bridge_ = bridge;
    throttle_.follow(bridge, this);
    attach(bridge ? &bridge->model() : nullptr);
    emit bridgeChanged();
}

void QueueModel::attach(AppModel* model)
{
    link_.attach(model, this, {&AppModel::liveChanged}, [this] { throttle_.request(); });
    refresh();
}

void QueueModel::refresh() { applyRows(rows_, makeRows()); }

const ListRoles<QueueRowData>& QueueModel::roles()
{
    static const ListRoles<QueueRowData> roles{
        {KeyRole, "key", &QueueRowData::key},
        {NameRole, "name", &QueueRowData::name},
        {SymbolRole, "symbol", &QueueRowData::symbol},
        {StateRole, "state", &QueueRowData::state},
        {PercentTextRole, "percentText", &QueueRowData::percentText},
        {MessageRole, "message", &QueueRowData::message},
    };
    return roles;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const
{
    return roleData(rows_, index, role, roles(), NameRole);
}

QHash<int, QByteArray> QueueModel::roleNames() const { return roleNamesOf(roles()); }

std::vector<QueueRowData> QueueModel::makeRows() const
{
    std::vector<QueueRowData> rows;
    const AppModel* m = link_.model();
    if (!m)
        return rows;
    for (const auto& [deviceID, live] : m->live()) {
        const QString phone = QString::fromStdString(deviceID);
        // Occurrences counted from the oldest item, so a key stays put as newer items arrive.
        QHash<QString, int> seen;
        std::vector<QString> keys;
        keys.reserve(live.items.size());
        for (const auto& item : live.items) {
            const QString hash = QString::fromStdString(item.hash);
            keys.push_back(phone + QLatin1Char('/') + hash + QLatin1Char('#') + QString::number(seen[hash]++));
        }
        for (std::size_t i = live.items.size(); i-- > 0;) {
            const auto& item = live.items[i];
            QueueRowData r;
            r.key = keys[i];
            r.name = QString::fromStdString(item.name);
            r.symbol = r.name.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive) ? QStringLiteral("video")
                                                                                    : QStringLiteral("photo");
            r.state = stateName(item.state.kind);
            switch (item.state.kind) {
            case LiveSession::Item::StateKind::transferring:
                r.percentText = percentText(queueFraction(live, item));
                break;
            case LiveSession::Item::StateKind::duplicate:
                r.message = QCoreApplication::translate("QueuePane", "Already on Mac");
                break;
            case LiveSession::Item::StateKind::failed:
                r.message = QString::fromStdString(item.state.message);
                break;
            case LiveSession::Item::StateKind::done:
                break;
            }
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

} // namespace tavro
