#pragma once
// Whether the desktop has a tray for the icon, followed while the app runs: a
// panel started after the app (at login) brings the icon, one that goes away
// takes it. A StatusNotifier host is seen by its watcher's name on the session
// bus (and the hosts it announces); an XEmbed tray has no bus name and is
// looked for now and then.

#include "platform/Timer.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class StatusNotifierWatch;

class TrayHost : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRecheck{5};

    struct Environment {
        // The D-Bus connection to watch for a StatusNotifier tray, by name;
        // empty: the session bus (see platform/StatusNotifierWatch.h).
        QString busName;
        // The two kinds of tray, asked of the desktop (not of Qt: see
        // platform/SystemTray.h). Empty: statusNotifierHostRegistered on
        // busName, xembedTrayPresent.
        std::function<bool()> hasStatusNotifierHost;
        std::function<bool()> hasXEmbedTray;
        TimerFactory makeTimer = makeQtTimer;
    };

    explicit TrayHost(Environment env, QObject* parent = nullptr);
    ~TrayHost() override;

    bool available() const { return available_; }
    // Qt keeps the kind of its first icon for the whole process: once a tray
    // has been reported, only a tray of that kind counts.
    enum class Kind { statusNotifier, xembed };
    std::optional<Kind> kind() const { return kind_; }

signals:
    void availableChanged(bool available);

private slots:
    void recheck();

private:
    bool look();

    Environment env_;
    std::unique_ptr<StatusNotifierWatch> watch_;
    std::unique_ptr<SingleShotTimer> timer_;
    std::optional<Kind> kind_;
    bool available_ = false;
};

} // namespace tavro
