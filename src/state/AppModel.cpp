/*
 * Holds the app's shared state and keeps its files in step with it: paired devices, the index of
 * received files, live transfers, phones on standby and history. A session's start opens a live
 * record, its uploads update that record, and each received file goes into the index. When a
 * phone's last session ends, its totals become one history entry and the index and devices are
 * saved. Changes to the index's contents are made under the lookup's lock, because the index is
 * also reached through that lookup. Several signals feed the one that tells of a new status.
 */
#include "AppModel.h"

#include "DisplayHelpers.h"
#include "Log.h"
#include "Saturating.h"
#include "SupportFolder.h"
#include "SupportSweep.h"
#include "platform/Desktop.h"
#include "platform/Disk.h"
#include "platform/LoginItem.h"
#include "platform/Notifications.h"
#include "platform/PhotoLibrary.h"
#include "platform/SecureRandom.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>

namespace tavro {
// The lambda that makes identity_ first fills in a missing disk and folders and registers the
// defaults. It uses env_ and defaults_, so both must stay declared before identity_, and the
// constructor's body relies on the folders it has set.
AppModel::AppModel(Environment env, QObject* parent)
    : QObject(parent), env_(std::move(env)),
      defaults_(env_.defaults ? env_.defaults : std::make_shared<UserDefaults>(UserDefaults::standardFileName())),
      identity_([this] {
          if (!env_.disk)
              env_.disk = std::make_shared<Disk>();
          if (!env_.folders)
              env_.folders = std::make_shared<SupportFolders>(*env_.disk);
          // Defaults first: nothing may read a key before they are registered.
          ImportSettings::registerDefaults(*defaults_);
          return MacIdentity::loadOrCreate(env_.folders->supportDirectory());
      }())
{
    const auto& folder = env_.folders->supportDirectory();
    store_ = Store{folder / "devices.json", folder / "index.json", folder / "history.json"};
    indexSaver_ = std::make_unique<IndexSaver>(store_.indexURL, store_.devicesURL, env_.writeIndex);
    devices_ = readDevicesFile(store_.devicesURL);
    history_ = readHistoryFile(store_.historyURL);
    {
        // The file is read before the lock is taken, so whoever asks the lookup is held up only
        // for the move.
        SyncIndex loaded = readIndexFile(store_.indexURL);
        std::unique_lock lock(indexLookup_->mutex_);
        index_ = std::move(loaded);
        indexLookup_->index_ = &index_;
    }
    indexCount_ = static_cast<std::int64_t>(index_.size());
    nameSizeKeys_ = NameSizeKeys::of(index_);

    // The status reads these; any change may change it.
    for (auto sig : {&AppModel::serverErrorChanged, &AppModel::devicesChanged, &AppModel::liveChanged,
                     &AppModel::lastErrorChanged, &AppModel::connectedChanged, &AppModel::standbyChanged})
        connect(this, sig, this, &AppModel::statusChanged);

    // Without an application object nothing is connected, and shutdown() runs only if something
    // calls it.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppModel::shutdown);
}

AppModel::~AppModel()
{
    // Sessions may outlive the model: from now on they find no index to ask.
    std::unique_lock lock(indexLookup_->mutex_);
    indexLookup_->index_ = nullptr;
}

// ---------------------------------------------------------------- start-up

void AppModel::start()
{
    // A second call does nothing, and neither does one made when a server already exists.
    if (started_ || server_)
        return;
    started_ = true;
    logInfo("Tavro starting. Mac id " + identity_.id + ", " + std::to_string(devices_.size()) + " paired device(s), "
            + std::to_string(index_.size()) + " indexed asset(s)");
    // Before the server listens: no session or import can be using any of it.
    waitForIndexSave();
    if (const auto swept = sweepSupportFolder(env_.folders->supportDirectory(), env_.now()); swept.removedAnything())
        logInfo(swept.summary());
    if (env_.loginItem) {
        // An entry left by a moved or older copy of the app would start nothing, or that copy.
        const auto repair = env_.loginItem->repairAtStart();
        if (repair.rewrittenTo)
            logInfo("Login item now starts " + *repair.rewrittenTo);
        if (repair.error)
            logError("Couldn't update the login item: " + *repair.error);
    }
    if (env_.startServices)
        env_.startServices(*this);
}

void AppModel::shutdown()
{
    // The quit signal and a direct call can both lead here; the second finds the work done.
    if (shutDown_)
        return;
    shutDown_ = true;
    started_ = true; // a start still queued behind the quit does nothing
    // The sessions end first: what they record on the way out (the file
    // whose "done" was on its way, their ends) is in the save below.
    if (env_.stopServices)
        stoppedCleanly_ = env_.stopServices(*this, std::chrono::steady_clock::now() + kQuitLimit);
    // A debounced index save still pending is written, not dropped, and the
    // process waits for the saver before it ends.
    if (hasPendingIndexSave())
        saveNow();
    waitForIndexSave();
    // Closed cleanly: the next start has nothing to repair. Not while an
    // import is still under way: the library is then repaired at the next start.
    if (stoppedCleanly_ && env_.library)
        env_.library->close();
}

void AppModel::writeDevices() { indexSaver_->writeDevices(encodeDevices(devices_)); }
void AppModel::writeIndex() { indexSaver_->save(index_); }
// Written directly rather than through the saver, so waitForIndexSave() doesn't cover the history
// file.
void AppModel::writeHistory() { writeStateFile(store_.historyURL, encodeHistory(history_)); }

void AppModel::saveNow()
{
    // An early save takes the place of the pending one, which would otherwise write the same state
    // a second time.
    if (saveIndexTask_)
        saveIndexTask_->cancel(); // kept: this may run inside its own timeout
    // Both files are written by the saver, in this order: a flush on this
    // thread would wait for the index's megabytes to reach the disk.
    indexSaver_->save(index_, encodeDevices(devices_));
}

void AppModel::scheduleIndexSave()
{
    // A pending save is not pushed back. Were the timer restarted at each change, a steady stream
    // of files would put the save off for as long as it lasted. The first change sets the time,
    // and saveNow() writes whatever the index holds by then.
    if (hasPendingIndexSave())
        return;
    if (!saveIndexTask_)
        saveIndexTask_ = env_.makeTimer();
    saveIndexTask_->start(std::chrono::duration_cast<std::chrono::milliseconds>(kIndexSaveDelay),
                          [this] { saveNow(); });
}

// The timer object is kept after it fires, so its existence alone says nothing; only an active one
// means that a save is due.
bool AppModel::hasPendingIndexSave() const { return saveIndexTask_ && saveIndexTask_->isActive(); }

void AppModel::waitForIndexSave() { indexSaver_->wait(); }

bool AppModel::onboardingDone() const { return defaults_->boolean(SettingsKey::onboardingDone); }

void AppModel::setOnboardingDone(bool done)
{
    defaults_->setValue(SettingsKey::onboardingDone, done);
    emit onboardingDoneChanged(); // every assignment notifies
}

bool AppModel::launchAtLogin() const { return env_.loginItem && env_.loginItem->isEnabled(); }

void AppModel::setLaunchAtLogin(bool enabled)
{
    if (!env_.loginItem)
        return;
    if (auto err = env_.loginItem->setEnabled(enabled))
        setLastError(QCoreApplication::translate("AppModel", "Couldn't change the login item: ").toStdString() + *err);
    // Emitted after a failure too: launchAtLogin() asks the login item again, so a switch that has
    // already moved can go back to the real state.
    emit launchAtLoginChanged();
}

void AppModel::requestNotificationAuthorization()
{
    if (env_.notifications)
        env_.notifications->requestAuthorization();
}

void AppModel::openPhotos()
{
    const auto library = PhotoLibrary::standardFolder();
    std::error_code ec;
    // The library stands in for an application that is always there: before
    // the first import it is made, empty, by its first change.
    if (!std::filesystem::is_directory(library, ec)) {
        if (env_.library)
            env_.library->requestAuthorization();
        else
            PhotoLibrary(library, *env_.disk).requestAuthorization();
    }
    // The disk is asked again, so the folder is opened only if it now exists, whatever the attempt
    // above reported.
    if (std::filesystem::is_directory(library, ec))
        openFolder(library);
    else
        logError("Couldn't create the photo library at " + library.string());
}

void AppModel::openImportFolder()
{
    auto path = defaults_->string(SettingsKey::folderPath);
    // The default folder applies only when the setting has no text value.
    const std::filesystem::path folder = path ? path->toStdString() : ImportSettings::defaultFolderPath();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    openFolder(folder);
}

// ---------------------------------------------------------------- observed setters

void AppModel::setServerPort(std::optional<std::uint16_t> port)
{
    if (serverPort_ == port)
        return;
    serverPort_ = port;
    emit serverPortChanged();
}

void AppModel::setServerError(const std::optional<std::string>& error)
{
    if (serverError_ == error)
        return;
    serverError_ = error;
    emit serverErrorChanged();
}

void AppModel::setLastError(const std::optional<std::string>& error)
{
    if (lastError_ == error)
        return;
    lastError_ = error;
    emit lastErrorChanged();
}

void AppModel::setPairing(const std::optional<PairingOffer>& offer)
{
    if (pairing_ == offer)
        return;
    pairing_ = offer;
    emit pairingChanged();
}

void AppModel::setIndexCount(std::int64_t count)
{
    if (indexCount_ == count)
        return;
    indexCount_ = count;
    emit indexCountChanged();
}

PairedDevice* AppModel::findDevice(const std::string& id)
{
    // The pointer leads into devices_ and is good only until that list changes, as didPair() and
    // removeDevice() make it do. An unknown id gives null, which callers have to check.
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const PairedDevice& d) { return d.id == id; });
    return it == devices_.end() ? nullptr : &*it;
}

// ---------------------------------------------------------------- live transfers

void AppModel::updateLive(const std::string& deviceID, const std::function<void(LiveSession&)>& fn)
{
    // For a phone without a live record fn is not called, yet liveChanged is still emitted.
    if (auto it = live_.find(deviceID); it != live_.end())
        fn(it->second);
    emit liveChanged();
}

// A new plan sets the progress back to zero, so files done under an earlier plan don't count
// towards this one. Until the last of the signals, observers can see the new plan beside old
// progress.
void AppModel::setPlan(const std::string& deviceID, std::int64_t count, std::int64_t bytes)
{
    // Four in-place changes, as observers expect; each notifies.
    updateLive(deviceID, [&](LiveSession& s) { s.planCount = count; });
    updateLive(deviceID, [&](LiveSession& s) { s.planBytes = bytes; });
    updateLive(deviceID, [&](LiveSession& s) { s.doneCount = 0; });
    updateLive(deviceID, [&](LiveSession& s) { s.doneBytes = 0; });
}

void AppModel::uploadBegan(const std::string& deviceID, const std::string& hash, const std::string& name,
                           std::int64_t size, std::int64_t received)
{
    auto it = live_.find(deviceID);
    // A report for a phone whose live record is already gone is dropped.
    if (it == live_.end())
        return;
    LiveSession& s = it->second;
    s.uploads[hash] = LiveSession::Upload{name, size, received, 0};
    // The file's earlier line goes first, so a file begun again moves to the end of the list and
    // stands there once. uploadFinished() looks for the first item with the hash and relies on
    // that.
    std::erase_if(s.items, [&](const LiveSession::Item& i) { return i.hash == hash; });
    s.items.push_back(LiveSession::Item{hash, name, size, LiveSession::Item::State::transferring()});
    // The oldest items are at the front and go first: with a limit of 3, a fourth item pushes out
    // exactly one.
    if (s.items.size() > LiveSession::kMaxItems)
        s.items.erase(s.items.begin(), s.items.end() - LiveSession::kMaxItems);
    emit liveChanged();
}

void AppModel::uploadFinished(const std::string& deviceID, const std::string& hash, const std::string& name,
                              std::int64_t size, const LiveSession::Item::State& state)
{
    auto it = live_.find(deviceID);
    if (it == live_.end())
        return;
    LiveSession& s = it->second;
    s.uploads.erase(hash);
    // The state makes no difference here: a failed file counts as done with its full size, so
    // progress can still reach the plan's total.
    s.doneCount = satAdd(s.doneCount, 1);
    s.doneBytes = satAdd(s.doneBytes, size);
    auto item =
        std::find_if(s.items.begin(), s.items.end(), [&](const LiveSession::Item& i) { return i.hash == hash; });
    // The item may have been trimmed from the list while the file was on its way; it then comes
    // back as a new line with its final state.
    if (item != s.items.end())
        item->state = state;
    else
        s.items.push_back(LiveSession::Item{hash, name, size, state});
    emit liveChanged();
    if (state.kind == LiveSession::Item::StateKind::failed)
        setLastError(name + ": " + state.message);
}

bool AppModel::isBusy(const std::string& deviceID) const
{
    auto it = live_.find(deviceID);
    return it != live_.end() && it->second.isBusy();
}

SyncStatus AppModel::status() const
{
    // The order of the tests is the priority. A server error hides everything else, and a transfer
    // under way hides an older lastError_. With lastError_ set and a phone connected but idle, the
    // answer is error, not synced.
    if (serverError_)
        return SyncStatus::error;
    if (devices_.empty())
        return SyncStatus::notPaired;
    for (const auto& [id, s] : live_)
        if (s.isBusy())
            return SyncStatus::syncing;
    if (lastError_)
        return SyncStatus::error;
    if (!connected_.empty() || !standby_.empty())
        return SyncStatus::synced;
    // With no phone connected or on standby, one seen within the hour still counts as synced: at
    // 12:00 a lastSeen of 11:00 is enough, 10:59 is not.
    const Date cutoff = env_.now() - std::chrono::seconds(3600);
    for (const auto& d : devices_)
        if (d.lastSeen && *d.lastSeen >= cutoff)
            return SyncStatus::synced;
    return SyncStatus::offline;
}

// ---------------------------------------------------------------- sessions and history

void AppModel::sessionStarted(const std::string& deviceID)
{
    // The session that starts now answers a sync queued by syncNow() while the phone had none
    // waiting.
    queuedRequests_.erase(deviceID);
    emit queuedRequestsChanged();
    // Sessions are counted per phone, since a new one can start before the old one has ended.
    // sessionEndedImpl() clears the phone's state only when the last of them is gone.
    sessionCounts_[deviceID] = satAdd(sessionCounts_[deviceID], 1);
    if (connected_.insert(deviceID).second)
        emit connectedChanged();
    // An overlapping session joins the live record already there and leaves its startedAt alone,
    // so the later history entry covers the whole stretch.
    if (!live_.count(deviceID)) {
        LiveSession s;
        s.startedAt = env_.now();
        live_.emplace(deviceID, std::move(s));
        emit liveChanged();
    }
    if (auto* d = findDevice(deviceID)) {
        d->lastSeen = env_.now();
        emit devicesChanged();
    }
}

void AppModel::setLastAddress(const std::string& deviceID, const std::optional<std::string>& address)
{
    if (auto* d = findDevice(deviceID)) {
        // No write is asked for here; the address reaches the file with the next save of the
        // devices.
        d->lastAddress = address;
        emit devicesChanged();
    }
}

void AppModel::sessionEnded(const std::string& deviceID, std::int64_t photos, std::int64_t videos, std::int64_t bytes)
{
    sessionEndedImpl(deviceID, Totals{photos, videos, bytes});
}

// Adds a session's totals to those held for its phone, and closes the phone's state if it was the
// last one. Say two sessions run: the first ends with 3 photos, the count falls from 2 to 1 and
// the 3 are held. The second ends with 2, the count reaches 0, and one history entry of 5 photos
// is made.
void AppModel::sessionEndedImpl(const std::string& deviceID, Totals filed)
{
    Totals totals;
    if (auto it = pendingTotals_.find(deviceID); it != pendingTotals_.end())
        totals = it->second;
    totals.photos = satAdd(totals.photos, filed.photos);
    totals.videos = satAdd(totals.videos, filed.videos);
    totals.bytes = satAdd(totals.bytes, filed.bytes);

    auto countIt = sessionCounts_.find(deviceID);
    // An end with no counted start is taken as that of a single session, so it closes the phone's
    // state at once instead of driving the count below zero.
    const std::int64_t count = countIt == sessionCounts_.end() ? 1 : countIt->second;
    const std::int64_t remaining = count - 1;
    sessionCounts_[deviceID] = std::max<std::int64_t>(remaining, 0);
    if (remaining > 0) {
        pendingTotals_[deviceID] = totals;
        return;
    }
    pendingTotals_.erase(deviceID);
    sessionCounts_.erase(deviceID);
    if (connected_.erase(deviceID))
        emit connectedChanged();
    // Copied out before the live record is erased, because the history entry below needs it.
    std::optional<Date> startedAt;
    if (auto it = live_.find(deviceID); it != live_.end()) {
        startedAt = it->second.startedAt;
        live_.erase(it);
        emit liveChanged();
    }
    if (auto* d = findDevice(deviceID)) {
        const Date now = env_.now();
        d->lastSeen = now;
        d->lastSync = now;
        emit devicesChanged();
    }
    // Saved even when no file came in, since lastSeen and lastSync have changed.
    saveNow();
    addSyncHistory(deviceID, totals, startedAt);
}

void AppModel::addSyncHistory(const std::string& deviceID, Totals totals, std::optional<Date> startedAt)
{
    // Bytes alone make no entry.
    if (satAdd(totals.photos, totals.videos) <= 0)
        return;
    HistoryEntry entry;
    entry.id = randomUUIDString();
    entry.date = env_.now();
    entry.deviceID = deviceID;
    // The name is copied into the entry, so history keeps it when the phone is later renamed or
    // removed. A phone already removed gets the general name.
    const auto d = device(deviceID);
    entry.deviceName = d ? d->name : "Android";
    entry.photos = totals.photos;
    entry.videos = totals.videos;
    entry.bytes = totals.bytes;
    entry.startedAt = startedAt;
    entry.via = "Wi-Fi";
    addHistory(entry);
}

void AppModel::enterStandby(const std::string& deviceID, const std::shared_ptr<SyncSessionHandle>& session,
                            Totals filed)
{
    // A repeated "listen" from the session already waiting changes nothing.
    if (auto it = standbySessions_.find(deviceID); it != standbySessions_.end() && it->second == session)
        return;
    // Going on standby ends the session for the counts and the history: unless another of its
    // sessions is still counted, the phone leaves connected_ while the session object waits on.
    sessionEndedImpl(deviceID, filed);
    // A newer session takes the older one's place. The displaced one no longer matches in
    // leaveStandby(), so its end can't clear the state of the newer.
    standbySessions_[deviceID] = session;
    if (standby_.insert(deviceID).second)
        emit standbyChanged();
    if (auto* d = findDevice(deviceID)) {
        d->lastSeen = env_.now();
        emit devicesChanged();
    }
}

void AppModel::leaveStandby(const std::string& deviceID, const std::shared_ptr<SyncSessionHandle>& session,
                            Totals filed)
{
    auto it = standbySessions_.find(deviceID);
    std::optional<Date> syncStarted;
    if (it != standbySessions_.end() && it->second == session) {
        standbySessions_.erase(it);
        if (standby_.erase(deviceID))
            emit standbyChanged();
        // record() noted when the first file arrived on standby. The history entry starts at that
        // time, so that assets() finds the file within the entry's span.
        if (auto s = standbySyncStarted_.find(deviceID); s != standbySyncStarted_.end()) {
            syncStarted = s->second;
            standbySyncStarted_.erase(s);
        }
        if (auto* d = findDevice(deviceID)) {
            d->lastSeen = env_.now();
            emit devicesChanged();
        }
    }
    // A session displaced by a newer standby session of the phone leaves the
    // standby state alone, but what it filed still makes history.
    // Files filed while on standby still make history, as at any last session end.
    if (filed.photos > 0 || filed.videos > 0 || filed.bytes > 0) {
        // While another session of the phone is counted, these totals are held for it and go into
        // its entry when the last one ends, instead of making an entry of their own.
        auto count = sessionCounts_.find(deviceID);
        if (count != sessionCounts_.end() && count->second > 0) {
            Totals& pending = pendingTotals_[deviceID];
            pending.photos = satAdd(pending.photos, filed.photos);
            pending.videos = satAdd(pending.videos, filed.videos);
            pending.bytes = satAdd(pending.bytes, filed.bytes);
            return;
        }
        if (auto* d = findDevice(deviceID)) {
            d->lastSync = env_.now();
            emit devicesChanged();
        }
        saveNow();
        // Without a noted time, as for a displaced session, the entry starts at the present
        // moment.
        addSyncHistory(deviceID, filed, syncStarted.value_or(env_.now()));
    }
}

// True means that the request was queued until the phone's next session; false means that a
// session on standby was asked directly.
bool AppModel::syncNow(const std::string& deviceID)
{
    if (auto it = standbySessions_.find(deviceID); it != standbySessions_.end() && it->second) {
        it->second->requestSync();
        return false;
    }
    queuedRequests_.insert(deviceID);
    emit queuedRequestsChanged();
    return true;
}

void AppModel::addHistory(const HistoryEntry& entry)
{
    // The newest entry goes to the front, so cutting the list to its limit drops the oldest.
    history_.insert(history_.begin(), entry);
    if (history_.size() > kMaxHistory)
        history_.resize(kMaxHistory);
    emit historyChanged();
    writeHistory();
    notifyImported(entry.photos, entry.videos, entry.deviceName);
}

void AppModel::notifyImported(std::int64_t photos, std::int64_t videos, const std::string& deviceName)
{
    if (!defaults_->boolean(SettingsKey::notificationsEnabled))
        return;
    if (!env_.notifications)
        return;
    // The count is put in after translation, so each language can place it where its sentence
    // needs it.
    const QString body =
        QCoreApplication::translate("AppModel", "%@ imported.").replace("%@", countText(photos, videos));
    env_.notifications->post(QString::fromStdString(deviceName), body);
}

// ---------------------------------------------------------------- pairing and devices

void AppModel::listenerReady(std::uint16_t port)
{
    setServerPort(port);
    setServerError(std::nullopt);
    // An offer is made for one port, so an offer on show is made anew when the listener comes up,
    // perhaps on another port. With none on show, none is opened.
    if (pairing_) {
        std::optional<PairingOffer> offer;
        if (env_.makeOffer)
            offer = env_.makeOffer(identity_, port, env_.now());
        setPairing(offer);
    }
}

std::uint16_t AppModel::lastPort() const
{
    const qint64 port = defaults_->integer(SettingsKey::lastPort);
    // A stored value outside 1 to 65535 reads as 0; without the check, 70000 would be cut to 4464
    // by the cast.
    return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

void AppModel::setLastPort(std::uint16_t port)
{
    // An unchanged port is not stored again, because setValue() writes the file and emits its
    // signal each time.
    if (port != lastPort())
        defaults_->setValue(SettingsKey::lastPort, port);
}

void AppModel::startPairing()
{
    if (justPaired_) {
        justPaired_.reset();
        emit justPairedChanged();
    }
    // Until the server has a port there is nothing to offer, and an earlier offer is withdrawn.
    std::optional<PairingOffer> offer;
    if (serverPort_ && env_.makeOffer)
        offer = env_.makeOffer(identity_, *serverPort_, env_.now());
    setPairing(offer);
}

void AppModel::clearPairing() { setPairing(std::nullopt); }

bool AppModel::constantTimeEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the full length before answering, so the time taken doesn't
    // depend on where two texts of equal length first differ. A bit once set in diff stays set,
    // and volatile keeps the compiler from ending the loop early. A different length is answered
    // at once.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A token works once: a match withdraws the offer, so a second try finds none. A wrong token
// leaves the offer standing until it expires, and the moment of expiry itself is still in time.
bool AppModel::consumePairingToken(const std::string& token)
{
    if (!pairing_)
        return false;
    if (env_.now() > pairing_->expires)
        return false;
    if (!constantTimeEquals(pairing_->token, token))
        return false;
    setPairing(std::nullopt);
    return true;
}

void AppModel::didPair(const PairedDevice& device)
{
    // Pairing again replaces the phone's record whole and moves it to the end of the list, so
    // counts and times that should last must already be in the new record.
    std::erase_if(devices_, [&](const PairedDevice& d) { return d.id == device.id; });
    devices_.push_back(device);
    emit devicesChanged();
    writeDevices();
    justPaired_ = device;
    emit justPairedChanged();
    logInfo("Paired with " + device.name + " (" + device.displayModel() + ")");
}

void AppModel::removeDevice(const std::string& id)
{
    // The session counts are left alone here: a session still running goes through
    // sessionEndedImpl() at its end, which clears them.
    std::erase_if(devices_, [&](const PairedDevice& d) { return d.id == id; });
    emit devicesChanged();
    if (connected_.erase(id))
        emit connectedChanged();
    if (live_.erase(id))
        emit liveChanged();
    standbySessions_.erase(id);
    standbySyncStarted_.erase(id);
    if (standby_.erase(id))
        emit standbyChanged();
    writeDevices();
    // Sent last, so a slot that asks the model about the phone finds it already gone.
    emit deviceRemoved(QString::fromStdString(id));
}

void AppModel::renameDevice(const std::string& id, const std::string& name)
{
    if (name.empty())
        return;
    auto* d = findDevice(id);
    if (!d)
        return;
    d->name = name;
    emit devicesChanged();
    writeDevices();
}

// Returns a copy, which unlike findDevice()'s pointer stays good when the list changes.
std::optional<PairedDevice> AppModel::device(const std::string& id) const
{
    for (const auto& d : devices_)
        if (d.id == id)
            return d;
    return std::nullopt;
}

std::optional<Date> AppModel::lastSync() const
{
    std::optional<Date> latest;
    for (const auto& d : devices_)
        if (d.lastSync && (!latest || *d.lastSync > *latest))
            latest = d.lastSync;
    return latest;
}

PairedDevice AppModel::deviceForUSB(const std::string& name) const
{
    // With a single phone paired, the camera is taken to be that phone whatever its name.
    if (devices_.size() == 1)
        return devices_.front();
    const QString camera = QString::fromStdString(name).toLower();
    // Any text contains the empty one, so without this test a phone with no model would match
    // every camera.
    auto contains = [](const QString& hay, const QString& needle) { return !needle.isEmpty() && hay.contains(needle); };
    for (const auto& d : devices_) {
        // Case is ignored and part of a name is enough: a camera called "ABC X2 MTP" matches the
        // model "abc x2". The first phone in the list that matches is taken.
        const QString model = QString::fromStdString(d.model).toLower();
        const QString devName = QString::fromStdString(d.name).toLower();
        if (contains(camera, model) || contains(camera, devName) || contains(devName, camera))
            return d;
    }
    if (!devices_.empty())
        return devices_.front();
    // Reached only with no phone paired. The record is not added to devices_, and its id comes
    // from the camera's name, so the same camera gets the same id each time.
    PairedDevice substitute;
    substitute.id = "usb-" + name;
    substitute.name = name;
    substitute.model = name;
    substitute.pairedAt = env_.now();
    return substitute;
}

// ---------------------------------------------------------------- sync index

void AppModel::record(const ReceivedAsset& asset)
{
    // The key of an entry replaced stays among the keys, as text: the
    // references follow the entry.
    std::optional<std::string> replacedKey;
    if (const auto before = index_.entry(asset.hash)) {
        std::string key = nameSizeKey(before->name(), before->size());
        // With name and size unchanged the new reference yields the same key, so only a key that
        // differs has to be kept as text.
        if (key != nameSizeKey(asset.name, asset.size))
            replacedKey = std::move(key);
    }
    const IndexRef added = [&] {
        // Held for the insertion alone, so whoever asks through indexLookup_ waits no longer than
        // that.
        std::unique_lock lock(indexLookup_->mutex_);
        return index_.insert_or_assign(asset.hash, asset);
    }();
    nameSizeKeys_.add(added);
    if (replacedKey)
        nameSizeKeys_.insert(std::move(*replacedKey));
    setIndexCount(static_cast<std::int64_t>(index_.size()));
    // Only the first file received on standby sets the start; try_emplace leaves that time in
    // place for those that follow.
    if (standby_.count(asset.deviceID))
        standbySyncStarted_.try_emplace(asset.deviceID, asset.receivedAt);
    if (auto* d = findDevice(asset.deviceID)) {
        if (asset.kind == AssetKind::video)
            d->videos = satAdd(d->videos, 1);
        else
            d->photos = satAdd(d->photos, 1);
        d->bytes = satAdd(d->bytes, asset.size);
        emit devicesChanged();
    }
    scheduleIndexSave();
}

std::vector<std::string> AppModel::knownHashes(const std::vector<std::string>& hashes) const
{
    // The answer keeps the order asked in, and a hash listed twice comes back twice.
    std::vector<std::string> out;
    for (const auto& h : hashes)
        if (index_.count(h))
            out.push_back(h);
    return out;
}

bool AppModel::isIndexed(const std::string& hash) const { return index_.count(hash) != 0; }

std::vector<ReceivedAsset> AppModel::assets(const HistoryEntry& entry) const
{
    if (!entry.startedAt)
        return {};
    const Date from = *entry.startedAt;
    // Both ends count, with one second added to the last: an entry dated 10:00:05 still takes in a
    // file received at 10:00:06.
    const Date to = entry.date + std::chrono::seconds(1);
    std::vector<ReceivedAsset> out;
    // Every entry of the index is looked at, so the cost grows with the index and not with the
    // size of this sync. Only matches are copied into full assets.
    for (std::size_t shard = 0; shard < SyncIndex::shardCount(); ++shard)
        for (std::size_t slot = 0; slot < index_.shardSize(shard); ++slot) {
            const IndexEntry a = index_.entryAt(shard, slot);
            if (a.deviceID() == entry.deviceID && a.receivedAt() >= from && a.receivedAt() <= to)
                out.push_back(a.asset());
        }
    std::sort(out.begin(), out.end(), [](const ReceivedAsset& x, const ReceivedAsset& y) {
        // Newest first; files received at the same moment are ordered by hash, so repeated calls
        // list them alike.
        if (x.receivedAt != y.receivedAt)
            return x.receivedAt > y.receivedAt;
        return x.hash < y.hash;
    });
    return out;
}

std::optional<double> AppModel::averageSpeed(const std::string& deviceID) const
{
    double seconds = 0;
    double bytes = 0;
    bool any = false;
    for (const auto& e : history_) {
        if (e.deviceID != deviceID || !e.startedAt)
            continue;
        any = true;
        const double s = std::chrono::duration<double>(e.date - *e.startedAt).count();
        // The floor of a millisecond keeps an entry whose times are equal, or run backwards after
        // a clock change, from adding no time or negative time.
        seconds += std::max(s, 0.001);
        bytes += static_cast<double>(e.bytes);
    }
    if (!any || !(seconds > 0))
        return std::nullopt;
    // All bytes over all seconds, not a mean of the speeds: 100 bytes in 10 seconds and 100 in 1
    // second give 200 / 11, about 18 bytes a second.
    return bytes / seconds;
}

void AppModel::resetIndex()
{
    {
        std::unique_lock lock(indexLookup_->mutex_);
        index_.clear();
    }
    setIndexCount(0);
    nameSizeKeys_.clear();
    // Handed to the saver at once rather than after the usual delay. History and the phones' own
    // counts are kept.
    writeIndex();
    logInfo("Sync index was reset by the user");
}

} // namespace tavro
