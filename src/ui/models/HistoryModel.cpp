/*
 * Flattens the sync history into one list of sync, file and "no files" rows. A refresh numbers the
 * entries to give them lasting keys, groups them by local day, and adds file rows below the syncs
 * whose key is in the expanded set. Opening or closing a sync only edits that set and refreshes,
 * so the rows are always derived from the history, the zone and the set. History changes arrive
 * through the base, index changes through a second link.
 */
#include "HistoryModel.h"

#include "platform/Desktop.h"
#include "state/AppModel.h"
#include "state/DisplayHelpers.h"
#include "ui/views/ViewTexts.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <map>
#include <utility>

namespace tavro {
namespace {

QString paneText(const char* text) { return QCoreApplication::translate("HistoryPane", text); }

} // namespace

// The groups point into the history passed in, so they are valid only while that vector lives and
// isn't changed; don't pass a temporary and keep the result.
std::vector<HistoryDay> groupHistoryByDay(const std::vector<HistoryEntry>& history, const QTimeZone& zone)
{
    // The reversed comparison makes the map run from the newest day to the oldest.
    std::map<QDate, std::vector<const HistoryEntry*>, std::greater<>> days;
    for (const auto& e : history)
        days[dayOf(e.date, zone)].push_back(&e);
    std::vector<HistoryDay> out;
    for (auto& [day, entries] : days) {
        // Stable, so entries with equal dates keep the order they have in the history.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const HistoryEntry* a, const HistoryEntry* b) { return a->date > b->date; });
        out.push_back({day, std::move(entries)});
    }
    return out;
}

// Both dates must be worked out in the same zone. A day after today, as a changed clock can give,
// gets the long date.
QString historyDayTitle(QDate day, QDate today)
{
    if (day == today)
        return paneText("Today");
    if (day == today.addDays(-1))
        return paneText("Yesterday");
    return longDateText(day);
}

HistoryModel::HistoryModel(QObject* parent) : BridgedListModel({&AppModel::historyChanged}, parent), reveal_(revealFile)
{
    showRows(rows_, roles(), NameRole);
}

HistoryModel::HistoryModel(AppModel& model, const QTimeZone& zone, QObject* parent) : HistoryModel(parent)
{
    // Set before attach, which works the rows out and needs the zone for their days and times.
    zone_ = zone;
    attach(&model);
}

void HistoryModel::followed(AppModel* model)
{
    // A new file in the index may belong to an open sync's list.
    indexLink_.attach(model, this, {&AppModel::indexCountChanged}, [this] {
        // Closed syncs show nothing taken from the index, so with none open a refresh would change
        // no row.
        if (!expanded_.isEmpty())
            throttle().request();
    });
}

// The zone moves day borders and time texts but is no part of a row's key, so open syncs stay
// open.
void HistoryModel::setTimeZone(const QTimeZone& zone)
{
    zone_ = zone;
    refresh();
}

bool HistoryModel::empty() const { return empty_; }

const ListRoles<HistoryRowData>& HistoryModel::roles()
{
    static const ListRoles<HistoryRowData> roles{
        {KeyRole, "key", &HistoryRowData::key},
        {KindRole, "kind",
         [](const HistoryRowData& r) -> QVariant {
             switch (r.kind) {
             case HistoryRowData::Kind::sync:
                 return QStringLiteral("sync");
             case HistoryRowData::Kind::file:
                 return QStringLiteral("file");
             case HistoryRowData::Kind::noFiles:
                 return QStringLiteral("noFiles");
             }
             return {};
         }},
        {DayTitleRole, "dayTitle", &HistoryRowData::dayTitle},
        {FirstOfDayRole, "firstOfDay", &HistoryRowData::firstOfDay},
        {TimeTextRole, "timeText", &HistoryRowData::timeText},
        {CountTextRole, "countText", &HistoryRowData::countText},
        {DetailTextRole, "detailText", &HistoryRowData::detailText},
        {DetailNameRole, "detailName", &HistoryRowData::detailName},
        {DetailFiguresRole, "detailFigures", &HistoryRowData::detailFigures},
        {BytesTextRole, "bytesText", &HistoryRowData::bytesText},
        {ExpandedRole, "expanded", &HistoryRowData::expanded},
        {NameRole, "name", &HistoryRowData::name},
        {SymbolRole, "symbol", &HistoryRowData::symbol},
        {SizeTextRole, "sizeText", &HistoryRowData::sizeText},
        {FilePathRole, "filePath", &HistoryRowData::filePath},
    };
    return roles;
}

std::vector<HistoryRowData> HistoryModel::makeRows(const AppModel& m) const
{
    std::vector<HistoryRowData> rows;
    // Keys: the entry id and its occurrence among entries with that id, in the history's order.
    QHash<const HistoryEntry*, QString> keys;
    // Entries with ids a, b, a get the keys a#0, b#0 and a#1. The entry's address is the lookup
    // key, so history() must give the same stored entries here and in the grouping below.
    QHash<QString, int> seen;
    for (const auto& e : m.history()) {
        const QString id = QString::fromStdString(e.id);
        keys.insert(&e, id + QLatin1Char('#') + QString::number(seen[id]++));
    }
    const QDate today = dayOf(m.now(), zone_);
    for (const auto& group : groupHistoryByDay(m.history(), zone_)) {
        const QString title = historyDayTitle(group.day, today);
        bool first = true;
        for (const HistoryEntry* e : group.entries) {
            HistoryRowData sync;
            sync.key = keys.value(e);
            sync.dayTitle = title;
            sync.timeText = shortTimeText(e->date, zone_);
            sync.countText = countText(e->photos, e->videos);
            sync.detailText = historyDetailLine(*e);
            sync.detailName = QString::fromStdString(e->deviceName);
            // Relies on the detail line beginning with the device name: for "Phone · 12 files" the
            // name takes 5 characters and " · 12 files" is left.
            sync.detailFigures = sync.detailText.mid(sync.detailName.size());
            sync.bytesText = byteCountText(e->bytes);
            sync.expanded = expanded_.contains(sync.key);
            // True for the first sync of the day and false for the later ones; file rows keep
            // their default of false.
            sync.firstOfDay = std::exchange(first, false);
            // Copied, not moved, because the key and the expanded flag are still read below.
            rows.push_back(sync);
            if (!sync.expanded)
                continue;
            const auto files = m.assets(*e);
            if (files.empty()) {
                HistoryRowData none;
                // Can't clash with a file's key, which has a number after the slash.
                none.key = sync.key + QStringLiteral("/none");
                none.kind = HistoryRowData::Kind::noFiles;
                none.dayTitle = title;
                none.name = paneText("The file list isn't available for this sync.");
                rows.push_back(std::move(none));
                continue;
            }
            // Of 620 files the first 500 get rows, and nothing in the list stands for the other
            // 120.
            for (std::size_t i = 0; i < std::min(files.size(), kMaxFiles); ++i) {
                const ReceivedAsset& a = files[i];
                HistoryRowData f;
                // The position keeps two files with one hash apart, as in a#0/0:ff and a#0/1:ff. A
                // file added ahead of others shifts their positions, so those rows get new keys
                // and are replaced.
                f.key = sync.key + QLatin1Char('/') + QString::number(i) + QLatin1Char(':')
                    + QString::fromStdString(a.hash);
                f.kind = HistoryRowData::Kind::file;
                f.dayTitle = title;
                f.name = QString::fromStdString(a.name);
                f.symbol = a.kind == AssetKind::video ? QStringLiteral("video") : QStringLiteral("photo");
                f.sizeText = byteCountText(a.size);
                f.filePath = a.filePath ? QString::fromStdString(*a.filePath) : QString();
                rows.push_back(std::move(f));
            }
        }
    }
    return rows;
}

void HistoryModel::refresh()
{
    applyRows(rows_, model() ? makeRows(*model()) : std::vector<HistoryRowData>{});
    // Asks the history and not the rows, and comes after applyRows so that a listener to
    // emptyChanged already finds the new rows.
    const bool empty = !model() || model()->history().empty();
    if (empty != empty_) {
        empty_ = empty;
        emit emptyChanged();
    }
}

void HistoryModel::setExpanded(int row, bool expanded)
{
    if (row < 0 || row >= rowCount())
        return;
    // A reference into rows_, which refresh may rewrite, so it must not be used after that call.
    const HistoryRowData& r = rows()[static_cast<std::size_t>(row)];
    if (r.kind != HistoryRowData::Kind::sync || r.expanded == expanded)
        return;
    if (expanded)
        expanded_.insert(r.key);
    else
        expanded_.remove(r.key);
    // Called directly, not through the throttle, so a click shows its result without waiting for
    // the interval.
    refresh();
}

void HistoryModel::toggle(int row)
{
    // A file row's expanded flag is false, so this asks to open it, and setExpanded turns that
    // down by the row's kind.
    if (row >= 0 && row < rowCount())
        setExpanded(row, !rows()[static_cast<std::size_t>(row)].expanded);
}

void HistoryModel::collapseAll()
{
    if (expanded_.isEmpty())
        return;
    expanded_.clear();
    refresh();
}

void HistoryModel::reveal(int row) const
{
    if (row < 0 || row >= rowCount())
        return;
    const HistoryRowData& r = rows()[static_cast<std::size_t>(row)];
    // The last test covers a revealer set to an empty function, which would throw when called.
    if (r.kind == HistoryRowData::Kind::file && !r.filePath.isEmpty() && reveal_)
        reveal_(std::filesystem::path(r.filePath.toStdString()));
}

} // namespace tavro
