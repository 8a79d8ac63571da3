/*
 * Shows the items of all live sessions as one list, phone by phone and the newest item of each
 * first. A live change leads through the base to refresh, which rebuilds the rows and lets
 * applyRows match them by key. The keys are made in a forward pass and the rows in a backward one,
 * so that arriving items leave the older keys alone.
 */
#include "QueueModel.h"

#include "state/AppModel.h"
#include "state/DisplayHelpers.h"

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

// 50 of 200 bytes received gives 0.25. An item without an upload counts as 0, and a size of 0 is
// divided as 1 to avoid dividing by zero.
double queueFraction(const LiveSession& live, const LiveSession::Item& item)
{
    const auto upload = live.uploads.find(item.hash);
    if (upload == live.uploads.end())
        return 0;
    return static_cast<double>(upload->second.received)
        / static_cast<double>(std::max<std::int64_t>(upload->second.size, 1));
}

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

QueueModel::QueueModel(QObject* parent) : BridgedListModel({&AppModel::liveChanged}, parent)
{
    showRows(rows_, roles(), NameRole);
}

QueueModel::QueueModel(AppModel& model, QObject* parent) : QueueModel(parent) { attach(&model); }

void QueueModel::refresh() { applyRows(rows_, model() ? makeRows(*model()) : std::vector<QueueRowData>{}); }

std::vector<QueueRowData> QueueModel::makeRows(const AppModel& m) const
{
    std::vector<QueueRowData> rows;
    for (const auto& [deviceID, live] : m.live()) {
        const QString phone = QString::fromStdString(deviceID);
        // Occurrences counted from the oldest item, so a key stays put as newer items arrive.
        QHash<QString, int> seen;
        // Items a, b, a get a#0, b#0, a#1 after the phone's id and are shown in reverse. When
        // another b arrives it becomes b#1 on top and the rest match as the unchanged tail, so
        // with one phone just one row is inserted. The phone's id keeps the same file on two
        // phones apart.
        std::vector<QString> keys;
        keys.reserve(live.items.size());
        for (const auto& item : live.items) {
            const QString hash = QString::fromStdString(item.hash);
            keys.push_back(phone + QLatin1Char('/') + hash + QLatin1Char('#') + QString::number(seen[hash]++));
        }
        // The index is unsigned, so it is tested before it is lowered: 3 items give 2, 1, 0, and
        // an empty list never enters the loop.
        for (std::size_t i = live.items.size(); i-- > 0;) {
            const auto& item = live.items[i];
            QueueRowData r;
            r.key = keys[i];
            r.name = QString::fromStdString(item.name);
            r.symbol = r.name.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive) ? QStringLiteral("video")
                                                                                    : QStringLiteral("photo");
            r.state = stateName(item.state.kind);
            // Only the text that belongs to the state is filled in; the other stays empty, and a
            // finished item has neither.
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
