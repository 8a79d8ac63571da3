#pragma once
// The figures of the Overview page: the "Last sync" line under the status
// and the three totals over all paired phones. The totals saturate at the
// largest 64-bit value rather than overflow, and then show that value.

#include "state/AppModel.h"
#include "ui/views/ModelLink.h"
#include "ui/views/RefreshThrottle.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavro {

class AppModelBridge;

// photos, videos and bytes summed over the phones, saturating.
SyncTotals overviewTotals(const std::vector<PairedDevice>& devices);

class OverviewPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY changed)
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY changed)
    Q_PROPERTY(QString photosText READ photosText NOTIFY changed)
    Q_PROPERTY(QString videosText READ videosText NOTIFY changed)
    Q_PROPERTY(QString transferredText READ transferredText NOTIFY changed)
public:
    explicit OverviewPresenter(QObject* parent = nullptr);
    explicit OverviewPresenter(AppModel& model, QObject* parent = nullptr);

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);

    // "Last sync 5 minutes ago"; empty while no phone has synced.
    QString lastSyncText() const;
    QString photosText() const;
    QString videosText() const;
    QString transferredText() const;

    // "Show Folder": creates and opens the destination folder.
    Q_INVOKABLE void showFolder();
    // Works the texts out again, the phones' cards included (their relative
    // times move on with the clock).
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    void attach(AppModel* model);
    SyncTotals totals() const;

    AppModelBridge* bridge_ = nullptr;
    ModelLink link_;
    // Every filed file changes the totals: under a bridge, redrawn at most every interval.
    RefreshThrottle refresh_{[this] { emit changed(); }};
};

} // namespace tavro
