/*
 * Turns the model, the settings store and the updater into values a settings view can bind to, and
 * passes the user's edits back to them. attach points the links at a model and setUpdater
 * subscribes to an updater, so changes made elsewhere come out as this object's own signals. The
 * getters keep no copies: they ask the source each time, and answer with false, -1 or a default
 * text while it is absent.
 */
#include "GeneralSettingsPresenter.h"

#include "BuildInfo.h"
#include "platform/UserDefaults.h"
#include "state/AppModel.h"
#include "state/ImportSettings.h"
#include "ui/shell/Updater.h"
#include "ui/views/AppModelBridge.h"

#include <QCoreApplication>

namespace tavro {
namespace {

// Not QObject::tr: every settings text shares one context.
QString translated(const char* text) { return QCoreApplication::translate("Settings", text); }

} // namespace

GeneralSettingsPresenter::GeneralSettingsPresenter(QObject* parent) : QObject(parent) {}

GeneralSettingsPresenter::GeneralSettingsPresenter(AppModel& model, Updater* updater, QObject* parent)
    : GeneralSettingsPresenter(parent)
{
    attach(&model);
    setUpdater(updater);
}

void GeneralSettingsPresenter::setBridge(AppModelBridge* bridge)
{
    if (followBridge(bridge_, bridge, nullptr, this, [this](AppModel* model) { attach(model); }))
        emit bridgeChanged();
}

void GeneralSettingsPresenter::attach(AppModel* model)
{
    // Set before the links and the signals below, because listeners call getters that read model_.
    model_ = model;
    loginLink_.attach(model, this, {&AppModel::launchAtLoginChanged}, [this] { emit launchAtLoginChanged(); });
    serviceLink_.attach(model, this, {&AppModel::serverPortChanged, &AppModel::serverErrorChanged},
                        [this] { emit serviceChanged(); });
    // One callback serves three keys, and other keys are ignored. The automatic-check key raises
    // updaterChanged, the signal its property shares with the updater's state.
    settings_.attach(model, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsKey::notificationsEnabled))
            emit notificationsEnabledChanged();
        else if (key == QLatin1String(SettingsKey::bandwidthLimitMBps))
            emit bandwidthChanged();
        else if (key == QLatin1String(Updater::kAutomaticChecksKey))
            emit updaterChanged();
    });
    // A different or null model can change all of these values at once, so each group is announced
    // without comparing old and new.
    emit launchAtLoginChanged();
    emit serviceChanged();
    emit notificationsEnabledChanged();
    emit bandwidthChanged();
    emit updaterChanged();
}

void GeneralSettingsPresenter::setUpdater(Updater* updater)
{
    if (updater_ == updater)
        return;
    // Without this the previous updater, which may live on, would keep raising updaterChanged
    // here.
    for (auto& c : updaterConnections_)
        disconnect(c);
    updaterConnections_.clear();
    updater_ = updater;
    if (updater_)
        for (auto sig : {&Updater::canCheckChanged, &Updater::automaticallyChecksForUpdatesChanged})
            updaterConnections_.push_back(connect(updater_, sig, this, &GeneralSettingsPresenter::updaterChanged));
    emit updaterChanged();
}

bool GeneralSettingsPresenter::launchAtLogin() const { return model_ && model_->launchAtLogin(); }

void GeneralSettingsPresenter::setLaunchAtLogin(bool enabled)
{
    // With no model the request is dropped; the signal makes a bound switch read false again
    // instead of staying where the user put it.
    if (model_)
        model_->setLaunchAtLogin(enabled);
    else
        emit launchAtLoginChanged();
}

bool GeneralSettingsPresenter::notificationsEnabled() const
{
    return settings_.get() && settings_.get()->boolean(SettingsKey::notificationsEnabled);
}

void GeneralSettingsPresenter::setNotificationsEnabled(bool enabled)
{
    // Read before the write, which would hide the step from off to on. Setting true when it is
    // already true asks for no permission.
    const bool wasEnabled = notificationsEnabled();
    if (settings_.get())
        settings_.get()->setValue(SettingsKey::notificationsEnabled, enabled);
    // Turning it off revokes nothing; the model just posts nothing.
    if (enabled && !wasEnabled && model_)
        model_->requestNotificationAuthorization();
}

QStringList GeneralSettingsPresenter::bandwidthChoices() const
{
    QStringList labels;
    // The number goes in by plain text replacement, so a translation has to keep the %lld mark: 25
    // gives "25 MB/s". The labels follow the array's order, which bandwidthIndex and
    // setBandwidthIndex count by.
    for (int limit : kBandwidthChoices)
        labels << (limit == 0 ? translated("No limit")
                              : translated("%lld MB/s").replace("%lld", QString::number(limit)));
    return labels;
}

int GeneralSettingsPresenter::bandwidthIndex() const
{
    if (!settings_.get())
        return -1;
    const qint64 stored = settings_.get()->integer(SettingsKey::bandwidthLimitMBps);
    // A stored 10 gives index 2; a stored 15 matches nothing and gives -1.
    for (std::size_t i = 0; i < kBandwidthChoices.size(); ++i)
        if (kBandwidthChoices[i] == stored)
            return static_cast<int>(i);
    return -1;
}

void GeneralSettingsPresenter::setBandwidthIndex(int index)
{
    // The -1 that bandwidthIndex gives for an unlisted limit is refused here, so handing it back
    // cannot overwrite that limit.
    if (index < 0 || index >= static_cast<int>(kBandwidthChoices.size()) || !settings_.get())
        return;
    settings_.get()->setValue(SettingsKey::bandwidthLimitMBps, kBandwidthChoices[static_cast<std::size_t>(index)]);
}

QString GeneralSettingsPresenter::bandwidthHelp() const
{
    return translated(
        "Caps how fast phones upload, so syncing a big library doesn't slow down your Wi-Fi. Applies from "
        "the next sync.");
}

QString GeneralSettingsPresenter::serviceText() const
{
    // Tests whether a port is present, not its value. A port wins over an error, and with neither
    // the service counts as starting.
    if (model_ && model_->serverPort())
        // Plain digits: a port is no quantity to group.
        return translated("Running on port %@").replace("%@", QString::number(*model_->serverPort()));
    if (model_ && model_->serverError())
        return QString::fromStdString(*model_->serverError());
    return translated("Starting\u2026");
}

bool GeneralSettingsPresenter::serviceRunning() const { return model_ && model_->serverPort().has_value(); }

bool GeneralSettingsPresenter::automaticallyChecksForUpdates() const
{
    // Read from the settings rather than the updater, so the stored choice shows even when there
    // is no updater.
    return settings_.get() && settings_.get()->boolean(Updater::kAutomaticChecksKey);
}

void GeneralSettingsPresenter::setAutomaticallyChecksForUpdates(bool enabled)
{
    // The updater takes the change when there is one; otherwise the key is written directly, so
    // the choice is kept.
    if (updater_)
        updater_->setAutomaticallyChecksForUpdates(enabled);
    else if (settings_.get())
        settings_.get()->setValue(Updater::kAutomaticChecksKey, enabled);
}

bool GeneralSettingsPresenter::automaticChecksPossible() const { return updater_ && updater_->hasFeed(); }

QString GeneralSettingsPresenter::versionText() const
{
    // The build's own version until the updater is there: the text needs none of its state.
    const QString version = updater_
        ? updater_->versionString()
        : Updater::versionString(QStringLiteral(TAVRO_VERSION), QStringLiteral(TAVRO_BUILD_NUMBER));
    return translated("Version %@").replace("%@", version);
}

bool GeneralSettingsPresenter::canCheck() const { return updater_ && updater_->canCheck(); }

void GeneralSettingsPresenter::checkNow()
{
    // canCheck is also false for a null updater, so the pointer is valid past this test.
    if (canCheck())
        updater_->checkForUpdates();
}

} // namespace tavro
