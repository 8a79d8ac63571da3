/*
 * Turns the model's record of one phone, picked by deviceID_, into the texts of its page. Only the
 * name field is stored: the other texts are worked out from the model whenever QML reads them, and
 * the changed signal makes it read them again. Model signals reach changed through refresh_, while
 * choosing another phone or model emits it directly. Without a model or a matching phone the
 * getters fall back to an empty text, a dash or a default wording.
 */
#include "DevicePresenter.h"

#include "state/AppModel.h"
#include "state/DisplayHelpers.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/ViewTexts.h"

#include <QCoreApplication>

namespace tavro {
namespace {

// n picks the plural form of the translation; the default of -1 stands for a text without a count.
QString paneText(const char* text, int n = -1) { return QCoreApplication::translate("DevicePane", text, nullptr, n); }

const QString kMissing = QStringLiteral("\u2014");

} // namespace

DevicePresenter::DevicePresenter(QObject* parent) : QObject(parent) {}

DevicePresenter::DevicePresenter(AppModel& model, const QTimeZone& zone, QObject* parent) : QObject(parent), zone_(zone)
{
    attach(&model);
}

void DevicePresenter::setBridge(AppModelBridge* bridge)
{
    followBridge(bridge_, bridge, &refresh_, this, [this](AppModel* model) { attach(model); });
}

void DevicePresenter::attach(AppModel* model)
{
    link_.attach(model, this,
                 {&AppModel::devicesChanged, &AppModel::connectedChanged, &AppModel::standbyChanged,
                  &AppModel::liveChanged, &AppModel::historyChanged},
                 [this] { refresh_.request(); });
    // Emitted directly, so the page shows the new model, or its absence, without waiting for a
    // model signal. The name field is not loaded here; appeared and setDeviceID do that.
    emit changed();
}

void DevicePresenter::setDeviceID(const QString& id)
{
    if (deviceID_ == id)
        return;
    deviceID_ = id;
    // Loaded before the two signals below, so a listener to deviceIDChanged already finds the new
    // phone's name in the field.
    loadName();
    emit deviceIDChanged();
    emit changed();
}

void DevicePresenter::setName(const QString& name)
{
    if (name_ == name)
        return;
    name_ = name;
    emit nameChanged();
}

// Overwrites whatever has been typed. Model changes don't lead here, since a sync in the middle of
// an edit would otherwise wipe the text.
void DevicePresenter::loadName()
{
    const auto d = device();
    setName(d ? QString::fromStdString(d->name) : QString());
}

// Looked up afresh on each call, so a removed phone gives nullopt from then on. A value also
// proves that there is a model, which is why lastSyncText can use link_.model() after checking
// only the device.
std::optional<PairedDevice> DevicePresenter::device() const
{
    return link_.model() ? link_.model()->device(id()) : std::nullopt;
}

bool DevicePresenter::exists() const { return device().has_value(); }

QString DevicePresenter::title() const
{
    const auto d = device();
    return d ? QString::fromStdString(d->name) : QString();
}

QString DevicePresenter::modelText() const
{
    const auto d = device();
    return d ? QString::fromStdString(d->displayModel()) : QString();
}

QString DevicePresenter::statusText() const
{
    // Connected is tested before standby, so a phone in both sets reads as syncing.
    const AppModel* m = link_.model();
    if (m && m->connected().count(id()))
        return paneText("Syncing");
    if (m && m->standby().count(id()))
        return paneText("On standby");
    return paneText("Not connected");
}

QString DevicePresenter::lastSyncText() const
{
    const auto d = device();
    return d ? relativeText(d->lastSync, link_.model()->now()) : QString();
}

QString DevicePresenter::pairedText() const
{
    const auto d = device();
    return d ? abbreviatedDateText(d->pairedAt, zone_) : QString();
}

QString DevicePresenter::photosText() const
{
    const auto d = device();
    return d ? integerText(d->photos) : QString();
}

QString DevicePresenter::videosText() const
{
    const auto d = device();
    return d ? integerText(d->videos) : QString();
}

QString DevicePresenter::transferredText() const
{
    const auto d = device();
    return d ? byteCountText(d->bytes) : QString();
}

QString DevicePresenter::averageSpeedText() const
{
    const auto speed = link_.model() ? link_.model()->averageSpeed(id()) : std::nullopt;
    return speed ? speedText(*speed) : kMissing;
}

QString DevicePresenter::lastSyncSpeedText() const
{
    if (!link_.model())
        return {};
    // The first entry with this phone's id is taken as its latest, which relies on the history
    // being ordered newest first.
    const auto& history = link_.model()->history();
    const auto latest =
        std::find_if(history.begin(), history.end(), [&](const HistoryEntry& e) { return e.deviceID == id(); });
    // Only the latest sync counts: an older one with a start time is not consulted.
    if (latest == history.end() || !latest->startedAt)
        return {};
    // An entry that names no transport is labelled Wi-Fi.
    const QString via = latest->via ? QString::fromStdString(*latest->via) : QStringLiteral("Wi-Fi");
    return syncSpeedText(*latest) + QStringLiteral(" \u00b7 ") + via;
}

QString DevicePresenter::lastAddressText() const
{
    const auto d = device();
    return d && d->lastAddress ? QString::fromStdString(*d->lastAddress) : kMissing;
}

QString DevicePresenter::rightNowText() const
{
    if (!link_.model())
        return {};
    const auto live = link_.model()->live().find(id());
    // A live entry with no uploads counts as nothing in flight, so the row stays hidden.
    if (live == link_.model()->live().end() || live->second.uploads.empty())
        return {};
    const auto uploads = static_cast<std::int64_t>(live->second.uploads.size());
    // The count is used twice: pluralCount picks the plural form, and the second arg puts in the
    // number. With three uploads, the first arg fills %1 with their combined speed and the second
    // fills %2 with 3.
    return paneText("%1 \u00b7 %2 files at once", pluralCount(uploads))
        .arg(speedText(live->second.totalBytesPerSecond()))
        .arg(static_cast<qlonglong>(uploads));
}

QString DevicePresenter::syncFooter() const
{
    if (link_.model() && link_.model()->standby().count(id()))
        return paneText("This phone is on standby, so Sync Now starts right away.");
    return paneText(
        "Android can't be woken over the network. Turn on \u201cStay connected\u201d in the Android app to make "
        "Sync Now instant; otherwise the phone syncs at its next check-in.");
}

QString DevicePresenter::removeTitle() const { return paneText("Remove %1?").arg(title()); }

void DevicePresenter::appeared() { loadName(); }

// Sends the field's text even when it is empty, and does not read the name back from the model
// afterwards.
void DevicePresenter::submitName()
{
    if (link_.model())
        link_.model()->renameDevice(id(), name_.toStdString());
    refresh_.showUserChange();
}

void DevicePresenter::remove()
{
    if (!link_.model())
        return;
    link_.model()->removeDevice(id());
    refresh_.showUserChange();
    // Emitted last, so the window leaves the page only after the model has been told; without a
    // model neither happens.
    emit removed();
}

} // namespace tavro
