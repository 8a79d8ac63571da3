/*
 * Turns the app model's paired devices into card rows for QML. Changes to devices, connections,
 * live sessions or standby ask the throttle for an update; its callback builds the whole set of
 * rows afresh, and applyRows compares that with the rows on show and signals the difference. The
 * base reads rows_ by reference, so later changes to it must go through applyRows.
 */
#include "DeviceCardsModel.h"

#include "state/AppModel.h"
#include "ui/views/ViewTexts.h"

namespace tavro {

DeviceCardsModel::DeviceCardsModel(AppModel& model, std::shared_ptr<RefreshPacer> pacer, QObject* parent)
    : KeyedListModel(parent), model_(model), throttle_([this] { refresh(); }, std::move(pacer))
{
    showRows(rows_, roles(), NameRole);
    // Assigned without applyRows, as no view can be attached while the constructor runs and so no
    // row signals are owed.
    rows_ = makeRows();
    for (auto sig :
         {&AppModel::devicesChanged, &AppModel::connectedChanged, &AppModel::liveChanged, &AppModel::standbyChanged})
        connect(&model_, sig, this, [this] { throttle_.request(); });
}

const ListRoles<DeviceCardsModel::Row>& DeviceCardsModel::roles()
{
    // Static because the base's table keeps a reference to it, which must outlive each model.
    static const ListRoles<Row> roles{
        {DeviceIDRole, "deviceID", &Row::key},      {NameRole, "name", &Row::name},
        {SubtitleRole, "subtitle", &Row::subtitle}, {ConnectedRole, "connected", &Row::connected},
        {ShowDotRole, "showDot", &Row::showDot},    {BusyRole, "busy", &Row::busy},
        {ProgressRole, "progress", &Row::progress},
    };
    return roles;
}

std::vector<DeviceCardsModel::Row> DeviceCardsModel::makeRows() const
{
    std::vector<Row> rows;
    const Date now = model_.now();
    for (const auto& d : model_.devices()) {
        Row r;
        r.key = QString::fromStdString(d.id);
        r.name = QString::fromStdString(d.name);
        r.connected = model_.connected().count(d.id) > 0;
        const bool standby = model_.standby().count(d.id) > 0;
        r.showDot = r.connected || standby;
        const auto live = model_.live().find(d.id);
        // Null when the phone has no live session, which also makes it not busy below.
        const LiveSession* session = live == model_.live().end() ? nullptr : &live->second;
        r.subtitle = deviceRowSubtitle(d, r.connected, session, standby, now);
        r.busy = session && session->isBusy();
        // Otherwise progress stays an empty map, so an idle card compares equal between refreshes
        // as far as progress goes.
        if (r.busy) {
            const auto t = transferProgressTexts(*session);
            r.progress = QVariantMap{{"hasCurrent", t.hasCurrent}, {"name", t.name},
                                     {"sizeText", t.sizeText},     {"value", t.value},
                                     {"total", t.total},           {"bytesText", t.bytesText},
                                     {"speedText", t.speedText},   {"atOnceText", t.atOnceText},
                                     {"planText", t.planText}};
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

void DeviceCardsModel::refresh() { applyRows(rows_, makeRows()); }

} // namespace tavro
