#pragma once
// The main window's own state: the sidebar selection, which decides the
// detail page, and whether the pairing sheet is shown. A window made anew
// starts on the Overview with no sheet.
//
// A selection is a destination key: "overview", "queue", "history" or
// "device:<id>"; the empty key is a cleared selection, which shows the
// Overview. A phone's key stays selected after the phone is removed, so its
// page can say so until another page is chosen.

#include "ui/models/SidebarModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tavro {

class AppModel;
class AppModelBridge;

class MainWindowPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(tavro::SidebarModel* sidebar READ sidebar NOTIFY bridgeChanged)
    Q_PROPERTY(QString selection READ selection WRITE select NOTIFY selectionChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    Q_PROPERTY(QString page READ page NOTIFY selectionChanged)
    Q_PROPERTY(QString deviceID READ deviceID NOTIFY selectionChanged)
    Q_PROPERTY(bool showingPairing READ showingPairing WRITE setShowingPairing NOTIFY showingPairingChanged)
public:
    static const QString kOverview;
    static const QString kQueue;
    static const QString kHistory;
    static const QString kDevicePage; // the page of a "device:<id>" selection
    static QString deviceKey(const QString& deviceID);

    explicit MainWindowPresenter(QObject* parent = nullptr);
    explicit MainWindowPresenter(AppModel& model, QObject* parent = nullptr);
    ~MainWindowPresenter() override;

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);
    SidebarModel* sidebar() const { return sidebar_.get(); }

    QString selection() const { return selection_; }
    void select(const QString& key);
    // The sidebar row of the selection; -1 when it has none (cleared, or a removed phone).
    int selectedRow() const;
    // "overview", "queue", "history" or "device".
    QString page() const;
    // The phone whose page is shown; empty on the other pages.
    QString deviceID() const;
    bool showingPairing() const { return showingPairing_; }
    void setShowingPairing(bool shown);

    // A click on a sidebar row: selects it, or for "Add Phone…" opens the sheet.
    Q_INVOKABLE void activate(int row);
    // The arrow keys: the next (+1) or previous (-1) destination row; from no
    // row, down goes to the first and up to the last.
    Q_INVOKABLE void moveSelection(int step);
    Q_INVOKABLE void clearSelection() { select({}); }
    Q_INVOKABLE void showOverview() { select(kOverview); }

signals:
    void bridgeChanged();
    void selectionChanged();
    void selectedRowChanged();
    void showingPairingChanged();

private:
    void attach(AppModel* model);

    AppModelBridge* bridge_ = nullptr;
    std::unique_ptr<SidebarModel> sidebar_;
    QString selection_ = kOverview;
    bool showingPairing_ = false;
};

} // namespace tavro
