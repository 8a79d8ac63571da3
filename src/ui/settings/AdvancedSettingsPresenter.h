#pragma once
// The Advanced settings tab: how files are verified, the size of the sync
// index, the log file in the file manager, and resetting the index, which
// happens only after the user confirms.

#include "ui/views/ModelLink.h"
#include "ui/views/RefreshThrottle.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>

namespace tavro {

class AppModel;
class AppModelBridge;

class AdvancedSettingsPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(QString indexCountText READ indexCountText NOTIFY indexCountChanged)
    Q_PROPERTY(bool confirmingReset READ confirmingReset WRITE setConfirmingReset NOTIFY confirmingResetChanged)
public:
    using Reveal = std::function<void(const std::filesystem::path&)>;

    explicit AdvancedSettingsPresenter(QObject* parent = nullptr);
    // reveal: shows a file in the file manager (the desktop's by default).
    AdvancedSettingsPresenter(AppModel& model, Reveal reveal, QObject* parent = nullptr);

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);

    // The count with the locale's grouping: "12,345".
    QString indexCountText() const;
    // Whether the confirmation is open; a view closing it cancels.
    bool confirmingReset() const { return confirmingReset_; }
    void setConfirmingReset(bool value);

    // "tavro.log" in the support folder, whether it exists or not.
    static std::filesystem::path logFile();
    Q_INVOKABLE void showLogs();
    // "Reset Sync Index…": only asks.
    Q_INVOKABLE void askToReset();
    // The dialog's destructive answer; does nothing unless the dialog asked.
    Q_INVOKABLE void confirmReset();
    Q_INVOKABLE void cancelReset();

signals:
    void bridgeChanged();
    void indexCountChanged();
    void confirmingResetChanged();

private:
    void attach(AppModel* model);

    AppModelBridge* bridge_ = nullptr;
    ModelLink link_;
    Reveal reveal_;
    bool confirmingReset_ = false;
    // Every filed file changes the count: under a bridge, redrawn at most every interval.
    RefreshThrottle refresh_{[this] { emit indexCountChanged(); }};
};

} // namespace tavro
