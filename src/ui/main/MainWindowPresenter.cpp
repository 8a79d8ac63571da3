/*
 * Keeps the main window's selection as a key and derives the page, the phone's id and the sidebar
 * row from it on demand. Clicks and arrow keys arrive in activate and moveSelection, which read
 * the sidebar's rows and pass a destination's key to select, where a real change is announced. The
 * row number depends on the sidebar as well, so selectedRowChanged is also emitted when rows are
 * inserted, removed or reset, though the key stays the same.
 */
#include "MainWindowPresenter.h"

#include "ui/models/SidebarModel.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/ModelLink.h"

namespace tavro {
namespace {

const QString kDevicePrefix = QStringLiteral("device:");

} // namespace

const QString MainWindowPresenter::kOverview = QStringLiteral("overview");
const QString MainWindowPresenter::kQueue = QStringLiteral("queue");
const QString MainWindowPresenter::kHistory = QStringLiteral("history");
const QString MainWindowPresenter::kDevicePage = QStringLiteral("device");

QString MainWindowPresenter::deviceKey(const QString& deviceID) { return kDevicePrefix + deviceID; }

MainWindowPresenter::MainWindowPresenter(QObject* parent) : QObject(parent) {}

MainWindowPresenter::MainWindowPresenter(AppModel& model, QObject* parent) : QObject(parent) { attach(&model); }

MainWindowPresenter::~MainWindowPresenter() = default;

void MainWindowPresenter::setBridge(AppModelBridge* bridge)
{
    followBridge(bridge_, bridge, nullptr, this, [this](AppModel* model) { attach(model); });
}

void MainWindowPresenter::attach(AppModel* model)
{
    // Replacing the sidebar destroys the old one and its connections with it. A null model leaves
    // no sidebar, and selectedRow then gives -1.
    sidebar_.reset(model ? new SidebarModel(*model) : nullptr);
    if (sidebar_) {
        // Rows come and go with the phones; the selected one may move or vanish.
        for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(sidebar_.get(), sig, this, &MainWindowPresenter::selectedRowChanged);
        connect(sidebar_.get(), &QAbstractItemModel::modelReset, this, &MainWindowPresenter::selectedRowChanged);
    }
    emit bridgeChanged();
    emit selectedRowChanged();
}

void MainWindowPresenter::select(const QString& key)
{
    if (selection_ == key)
        return;
    selection_ = key;
    emit selectionChanged();
    emit selectedRowChanged();
}

int MainWindowPresenter::selectedRow() const { return sidebar_ ? sidebar_->rowOf(selection_) : -1; }

// An unknown key falls back to the Overview just as the empty one does. For "device:42" this gives
// "device", and deviceID gives "42".
QString MainWindowPresenter::page() const
{
    if (selection_.startsWith(kDevicePrefix))
        return kDevicePage;
    if (selection_ == kQueue || selection_ == kHistory)
        return selection_;
    return kOverview;
}

QString MainWindowPresenter::deviceID() const
{
    return selection_.startsWith(kDevicePrefix) ? selection_.mid(kDevicePrefix.size()) : QString();
}

void MainWindowPresenter::setShowingPairing(bool shown)
{
    if (showingPairing_ == shown)
        return;
    showingPairing_ = shown;
    emit showingPairingChanged();
}

void MainWindowPresenter::activate(int row)
{
    // A row out of range is dropped here, before it can be used as an index below.
    if (!sidebar_ || row < 0 || row >= sidebar_->rowCount())
        return;
    const SidebarRow& r = sidebar_->rows()[static_cast<std::size_t>(row)];
    if (r.selectable)
        select(r.key);
    else if (r.key == SidebarModel::kAddPhone)
        setShowingPairing(true);
}

void MainWindowPresenter::moveSelection(int step)
{
    if (!sidebar_ || step == 0)
        return;
    const auto& rows = sidebar_->rows();
    const int count = static_cast<int>(rows.size());
    const int current = selectedRow();
    // From row 2 with step 1 the search starts at row 3 and, if that one can't be selected, goes
    // on to row 4. With no current row it starts at the first or last row. Running off either end,
    // or an empty list, leaves the selection as it was.
    int at = current >= 0 ? current + step : (step > 0 ? 0 : count - 1);
    const int dir = step > 0 ? 1 : -1;
    while (at >= 0 && at < count && !rows[static_cast<std::size_t>(at)].selectable)
        at += dir;
    if (at >= 0 && at < count)
        select(rows[static_cast<std::size_t>(at)].key);
}

} // namespace tavro
