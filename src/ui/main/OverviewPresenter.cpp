/*
 * Sums the counters of the paired phones and words them for the Overview page. No total is stored:
 * each is added up again when QML reads its text, after changed has been emitted directly or by
 * way of refresh_.
 */
#include "OverviewPresenter.h"

#include "state/DisplayHelpers.h"
#include "state/Saturating.h"
#include "ui/views/AppModelBridge.h"

#include <QCoreApplication>

namespace tavro {

// The three sums saturate separately, so bytes reaching its limit leaves photos and videos exact.
SyncTotals overviewTotals(const std::vector<PairedDevice>& devices)
{
    SyncTotals t;
    for (const auto& d : devices) {
        t.photos = satAdd(t.photos, d.photos);
        t.videos = satAdd(t.videos, d.videos);
        t.bytes = satAdd(t.bytes, d.bytes);
    }
    return t;
}

OverviewPresenter::OverviewPresenter(QObject* parent) : QObject(parent) {}

OverviewPresenter::OverviewPresenter(AppModel& model, QObject* parent) : QObject(parent) { attach(&model); }

void OverviewPresenter::setBridge(AppModelBridge* bridge)
{
    followBridge(bridge_, bridge, &refresh_, this, [this](AppModel* model) { attach(model); });
}

void OverviewPresenter::attach(AppModel* model)
{
    link_.attach(model, this, {&AppModel::devicesChanged}, [this] { refresh_.request(); });
    emit changed();
}

SyncTotals OverviewPresenter::totals() const
{
    return link_.model() ? overviewTotals(link_.model()->devices()) : SyncTotals{};
}

QString OverviewPresenter::lastSyncText() const
{
    const AppModel* m = link_.model();
    const auto last = m ? m->lastSync() : std::nullopt;
    if (!last)
        return {};
    // A value in last can only have come from the model, so m is not null here.
    return QCoreApplication::translate("OverviewPane", "Last sync %1").arg(relativeText(last, m->now()));
}

QString OverviewPresenter::photosText() const { return integerText(totals().photos); }
QString OverviewPresenter::videosText() const { return integerText(totals().videos); }
QString OverviewPresenter::transferredText() const { return byteCountText(totals().bytes); }

void OverviewPresenter::refresh()
{
    // The cards belong to the bridge, so a presenter made straight from a model has none to
    // refresh and only announces its own texts.
    if (bridge_)
        bridge_->deviceCards()->refresh();
    emit changed();
}

void OverviewPresenter::showFolder()
{
    if (link_.model())
        link_.model()->openImportFolder();
}

} // namespace tavro
