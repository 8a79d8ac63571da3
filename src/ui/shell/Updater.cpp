/*
 * Fetches a small JSON feed, compares its version with the running one and reports the outcome by
 * signals. Checks come from the user or from a timer that rearms itself; both pass through
 * startCheck(), which lets one run at a time, and end in finished(). The userInitiated flag
 * travels with the request and decides whether a failure or an "up to date" is announced or kept
 * quiet. The dialogs are separate listeners, attached by makeForApp(), so an Updater built
 * directly shows no windows.
 */
#include "Updater.h"

#include "BuildInfo.h"
#include "platform/UserDefaults.h"
#include "state/Log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QVersionNumber>

namespace tavro {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("Updater", text); }

// Lets the feed write a build as 120 or "120". Other types give an empty string, which finished()
// rejects for the version but accepts for the build.
QString feedText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toInteger());
    return {};
}

} // namespace

std::unique_ptr<Updater> Updater::makeForApp(std::shared_ptr<UserDefaults> defaults)
{
    auto updater =
        std::make_unique<Updater>(Config{QUrl(QStringLiteral(TAVRO_UPDATE_FEED)), QStringLiteral(TAVRO_VERSION),
                                         QStringLiteral(TAVRO_BUILD_NUMBER), makeQtTimer, std::move(defaults)});
    showUpdaterDialogs(*updater);
    return updater;
}

Updater::Updater(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)), network_(std::make_unique<QNetworkAccessManager>())
{
    config_.defaults->registerDefaults({{kAutomaticChecksKey, true}});
    // An empty feed turns updates off silently, while an unusable one is logged as well. Either
    // way the feed ends up empty, which is what startCheck() tests.
    const bool usable = config_.feed.isValid() && !config_.feed.isEmpty()
        && (config_.feed.scheme() == "https" || config_.feed.scheme() == "http");
    if (!config_.feed.isEmpty() && !usable)
        logError("Update feed address is not usable: " + config_.feed.toString().toStdString());
    if (!usable)
        config_.feed.clear();
    setCanCheck(usable);
    if (usable && automaticallyChecksForUpdates())
        scheduleAutomaticCheck(std::chrono::duration_cast<std::chrono::milliseconds>(kFirstAutomaticCheck));
}

Updater::~Updater() = default;

bool Updater::automaticallyChecksForUpdates() const { return config_.defaults->boolean(kAutomaticChecksKey); }

void Updater::setAutomaticallyChecksForUpdates(bool enabled)
{
    config_.defaults->setValue(kAutomaticChecksKey, enabled);
    emit automaticallyChecksForUpdatesChanged();
    // Turning the setting on again leaves a timer that is already running at its time instead of
    // restarting the wait.
    if (!enabled && timer_)
        timer_->cancel();
    else if (enabled && canCheck_ && !(timer_ && timer_->isActive()))
        scheduleAutomaticCheck(std::chrono::duration_cast<std::chrono::milliseconds>(kFirstAutomaticCheck));
}

QString Updater::versionString() const { return versionString(config_.version, config_.build); }

QString Updater::versionString(const QString& version, const QString& build)
{
    const auto part = [](const QString& s) { return s.isEmpty() ? QStringLiteral("?") : s; };
    return part(version) + " (" + part(build) + ")";
}

bool Updater::isNewer(const QString& version, const QString& build) const
{
    const auto theirs = QVersionNumber::fromString(version);
    const auto ours = QVersionNumber::fromString(config_.version);
    if (theirs != ours)
        return theirs > ours;
    bool okTheirs = false, okOurs = false;
    const qlonglong b = build.toLongLong(&okTheirs);
    const qlonglong o = config_.build.toLongLong(&okOurs);
    return okTheirs && okOurs && b > o;
}

void Updater::setCanCheck(bool value)
{
    if (canCheck_ == value)
        return;
    canCheck_ = value;
    emit canCheckChanged();
}

void Updater::checkForUpdates() { startCheck(true); }

void Updater::scheduleAutomaticCheck(std::chrono::milliseconds delay)
{
    if (!config_.makeTimer)
        return;
    if (!timer_)
        timer_ = config_.makeTimer();
    timer_->start(delay, [this] {
        // The setting is read again when the timer fires. The next round is scheduled whether or
        // not a check ran, and without waiting for its result.
        if (automaticallyChecksForUpdates())
            startCheck(false);
        scheduleAutomaticCheck(std::chrono::duration_cast<std::chrono::milliseconds>(kAutomaticCheckInterval));
    });
}

void Updater::startCheck(bool userInitiated)
{
    // A call during a running check is dropped, not queued; canCheck_ is false for that time, so
    // the interface can tell.
    if (config_.feed.isEmpty() || checking_)
        return;
    checking_ = true;
    setCanCheck(false);
    QNetworkRequest request(config_.feed);
    request.setTransferTimeout(30'000);
    // Redirects may go from http to https but not back.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    // Stops an oversized download while it is still arriving. The abort also ends in finished(),
    // as an ordinary network error.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] { finished(reply, userInitiated); });
}

void Updater::finished(QNetworkReply* reply, bool userInitiated)
{
    reply->deleteLater();
    // Reset before any signal goes out: the dialogs run their own event loop inside the emit, and
    // a new check must be possible by then.
    checking_ = false;
    setCanCheck(true);

    const auto fail = [&](const QString& why) {
        logError("Update check failed: " + why.toStdString());
        // A failed automatic check only reaches the log, so nobody is interrupted by a check they
        // did not ask for.
        if (userInitiated)
            emit checkFailed(why);
    };
    if (reply->error() != QNetworkReply::NoError)
        return fail(reply->errorString());
    // One byte past the limit is enough to tell a feed that is too large from one that just fits.
    const QByteArray body = reply->read(kMaxFeedBytes + 1);
    if (body.size() > kMaxFeedBytes)
        return fail(tr("The update feed is too large."));
    // Text that is not JSON gives a null document with an empty object, so the fields can be read
    // before isObject() is tested.
    const auto doc = QJsonDocument::fromJson(body);
    const QJsonObject feed = doc.object();
    const QString version = feedText(feed.value("version"));
    const QString build = feedText(feed.value("build"));
    const QUrl page(feed.value("url").toString());
    if (!doc.isObject() || version.isEmpty())
        return fail(tr("The update feed could not be read."));

    // Comes before the page is looked at: a feed with no newer version counts as up to date even
    // if its page is missing or invalid.
    if (!isNewer(version, build)) {
        if (userInitiated)
            emit upToDate();
        return;
    }
    // The page is opened in the browser: only a web page over TLS, never a
    // local file or another program's scheme.
    if (page.scheme() != "https" || page.host().isEmpty())
        return fail(tr("The update feed names no valid download page."));
    logInfo("Update available: " + version.toStdString() + " (" + build.toStdString() + ")");
    emit updateFound(UpdateInfo{version, build, page});
}

// The updater is also the context of each connection, so the dialogs are disconnected when it is
// destroyed.
void showUpdaterDialogs(Updater& updater)
{
    QObject::connect(&updater, &Updater::updateFound, &updater, [](const UpdateInfo& info) {
        QMessageBox box;
        box.setWindowTitle(tr("Software Update"));
        box.setIcon(QMessageBox::Information);
        box.setText(tr("A new version of Tavro is available."));
        box.setInformativeText(
            tr("Tavro %1 is ready to download.").arg(Updater::versionString(info.version, info.build)));
        auto* download = box.addButton(tr("Download\u2026"), QMessageBox::AcceptRole);
        box.addButton(tr("Later"), QMessageBox::RejectRole);
        box.exec();
        // Closing the box any other way counts as "Later". Accepting only opens the page in the
        // browser; nothing is downloaded or installed here.
        if (box.clickedButton() == download)
            QDesktopServices::openUrl(info.downloadPage);
    });
    QObject::connect(&updater, &Updater::upToDate, &updater, [&updater] {
        QMessageBox::information(nullptr, tr("Software Update"),
                                 tr("You're up to date. Tavro %1 is the newest version.").arg(updater.versionString()));
    });
    QObject::connect(&updater, &Updater::checkFailed, &updater, [](const QString& message) {
        QMessageBox::warning(nullptr, tr("Software Update"), tr("Couldn't check for updates: %1").arg(message));
    });
}

} // namespace tavro
