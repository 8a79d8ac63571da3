#pragma once
// Checks a JSON feed for a newer build of the app and offers its download
// page. The feed address is set at build time; without one no check is ever
// possible. The feed reads:
//   {"version": "1.2.0", "build": 35, "url": "https://example.org/download"}

#include "platform/Timer.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace tavro {

class UserDefaults;

struct UpdateInfo {
    QString version;
    QString build;
    QUrl downloadPage;
};

class Updater : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the app")
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(QString versionString READ versionString CONSTANT)
    Q_PROPERTY(bool hasFeed READ hasFeed CONSTANT)
public:
    struct Config {
        QUrl feed; // empty: no checks
        QString version;
        QString build;
        TimerFactory makeTimer = makeQtTimer;
        // Where the automatic-check flag is kept (the model's settings).
        std::shared_ptr<UserDefaults> defaults;
    };

    static constexpr auto kFirstAutomaticCheck = std::chrono::minutes(1);
    static constexpr auto kAutomaticCheckInterval = std::chrono::hours(24);
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;
    // The settings key of the automatic-check flag.
    static constexpr const char* kAutomaticChecksKey = "automaticallyChecksForUpdates";

    // The app's updater as this build sets it, started, with its dialogs.
    static std::unique_ptr<Updater> makeForApp(std::shared_ptr<UserDefaults> defaults);
    // Starts at once: canCheck reports whether a feed is set. config.defaults
    // must be set.
    explicit Updater(Config config, QObject* parent = nullptr);
    ~Updater() override;

    bool canCheck() const { return canCheck_; }
    // A usable feed address was set at build time: without one no check, by
    // hand or automatic, can ever happen.
    bool hasFeed() const { return !config_.feed.isEmpty(); }
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool enabled);

    // The version and build set at build time: "1.0.0 (1)", "?" for a missing part.
    QString versionString() const;
    static QString versionString(const QString& version, const QString& build);

    // Whether a feed entry is newer than this build.
    bool isNewer(const QString& version, const QString& build) const;

public slots:
    // A check the user asked for: every outcome is reported.
    void checkForUpdates();

signals:
    void canCheckChanged();
    void automaticallyChecksForUpdatesChanged();
    void updateFound(const tavro::UpdateInfo& info);
    // Only after a check the user asked for.
    void upToDate();
    void checkFailed(const QString& message);

private:
    void setCanCheck(bool value);
    void startCheck(bool userInitiated);
    void finished(QNetworkReply* reply, bool userInitiated);
    void scheduleAutomaticCheck(std::chrono::milliseconds delay);

    Config config_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<SingleShotTimer> timer_;
    bool canCheck_ = false;
    bool checking_ = false;
};

// Shows the updater's outcomes as dialogs; the download page opens in the browser.
void showUpdaterDialogs(Updater& updater);

} // namespace tavro
