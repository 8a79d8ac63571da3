#pragma once
// The application model: the whole state of the running app. Every part
// reads and calls it, on the main thread only; other threads hop here
// (platform/MainThread.h). Observed fields notify only on change; changes in
// place always notify.

#include "ImportSettings.h"
#include "IndexLookup.h"
#include "IndexSaver.h"
#include "LiveSession.h"
#include "MacIdentity.h"
#include "NameSizeKeys.h"
#include "PairingOffer.h"
#include "Records.h"
#include "StateFiles.h"
#include "SyncSessionHandle.h"
#include "SyncStatus.h"
#include "platform/LoginItem.h"
#include "platform/Timer.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace tavro {

class SyncServer;
class USBImporter;
class NotificationCenter;
class Disk;
class PhotoLibrary;
class SupportFolders;
class UserDefaults;

class AppModel;

struct SyncTotals {
    std::int64_t photos = 0;
    std::int64_t videos = 0;
    std::int64_t bytes = 0;
};

// What tests and the wiring can swap out; defaults are the real thing.
struct AppModelEnvironment {
    std::function<Date()> now = [] { return Clock::now(); };
    TimerFactory makeTimer = makeQtTimer;
    // Makes a pairing offer for the identity and port; nullopt when it cannot
    // (no secure random bytes). Set by the wiring to the sync service's maker.
    std::function<std::optional<PairingOffer>(const MacIdentity&, std::uint16_t, Date)> makeOffer;
    // Posts a notification; nullptr posts nothing.
    std::shared_ptr<NotificationCenter> notifications;
    // The start-at-login registration.
    std::shared_ptr<LoginItemService> loginItem = autostartLoginItem();
    // Starts the server and the USB importer (the wiring); nullptr starts nothing.
    std::function<void(AppModel&)> startServices;
    // Quit: ends them and their threads in order by the deadline, serving
    // their last calls into the model meanwhile; false when some thread was
    // still busy then. nullptr has nothing to end.
    std::function<bool(AppModel&, std::chrono::steady_clock::time_point deadline)> stopServices;
    // Writes the index on the saver's thread; empty is writeIndexFile.
    IndexSaver::WriteIndex writeIndex;
    // What the support folder is made and flushed through; nullptr: a disk
    // of the model's own, with the real calls.
    std::shared_ptr<Disk> disk;
    // The support folder and those in it; nullptr: the current home's, made
    // through disk.
    std::shared_ptr<SupportFolders> folders;
    // The user's photo library, which "Open Photos" makes and quitting
    // closes; nullptr: one opened for the moment in the standard folder.
    std::shared_ptr<PhotoLibrary> library;
    // The settings the model, its services and the views read; nullptr: the
    // settings file of the current config folder.
    std::shared_ptr<UserDefaults> defaults;
};

class AppModel : public QObject {
    Q_OBJECT
public:
    struct Store {
        std::filesystem::path devicesURL;
        std::filesystem::path indexURL;
        std::filesystem::path historyURL;
    };

    using Totals = SyncTotals;
    using Environment = AppModelEnvironment;

    static constexpr auto kIndexSaveDelay = std::chrono::seconds(3);
    // How long quitting waits for the sessions, the imports and their threads.
    static constexpr auto kQuitLimit = std::chrono::seconds(5);
    static constexpr std::size_t kMaxHistory = 1000;

    // The running app's environment: the real services, the session bus's
    // notifications, the settings file of the config folder.
    static Environment appEnvironment();

    // Loads the state from the support folder.
    explicit AppModel(Environment env = {}, QObject* parent = nullptr);
    ~AppModel() override;

    // --- start-up, persistence and quit
    void start();
    // Quit (run when the application is about to quit): the services end,
    // then what is not saved yet is saved. Once only; start() does nothing after.
    void shutdown();
    // After shutdown: every thread of the services ended in time. When not,
    // one is still at work and the process must end without its exit-time
    // clean-up, which would pull the libraries from under it.
    bool stoppedCleanly() const { return stoppedCleanly_; }
    // Writes "devices.json" and hands a snapshot of the index to the saver;
    // the index reaches the disk on the saver's thread.
    void saveNow();
    // A save 3 s after the first unsaved change: later changes do not push
    // it back, so a steady stream of files is saved every 3 s.
    void scheduleIndexSave();
    bool hasPendingIndexSave() const;
    // Blocks until the index handed to the saver is on disk.
    void waitForIndexSave();
    void writeDevices();
    void writeIndex();
    void writeHistory();

    bool onboardingDone() const;
    void setOnboardingDone(bool done);
    // Read from the registration itself on every call.
    bool launchAtLogin() const;
    // Notifies every time, changed or not, so a switch that asked for a change
    // that failed goes back to what is really registered.
    void setLaunchAtLogin(bool enabled);
    // Asks the notification service whether it may notify; returns at once and
    // the answer is not needed (notifications follow "notificationsEnabled").
    void requestNotificationAuthorization();
    void openPhotos();
    void openImportFolder();

    // --- live transfers and status
    void setPlan(const std::string& deviceID, std::int64_t count, std::int64_t bytes);
    void uploadBegan(const std::string& deviceID, const std::string& hash, const std::string& name, std::int64_t size,
                     std::int64_t received);
    void uploadFinished(const std::string& deviceID, const std::string& hash, const std::string& name,
                        std::int64_t size, const LiveSession::Item::State& state);
    // In-place change of a live entry (progress ticks, aborted uploads, duplicates).
    // fn gets the entry when there is one; observers are notified either way.
    void updateLive(const std::string& deviceID, const std::function<void(LiveSession&)>& fn);
    SyncStatus status() const;
    // The busy test shared by the status, the device cards and Sync Now.
    bool isBusy(const std::string& deviceID) const;

    // --- sessions, standby, requests, history
    void sessionStarted(const std::string& deviceID);
    void setLastAddress(const std::string& deviceID, const std::optional<std::string>& address);
    void sessionEnded(const std::string& deviceID, std::int64_t photos, std::int64_t videos, std::int64_t bytes);
    // filed: what the session filed before going on standby (counted as at a session end).
    void enterStandby(const std::string& deviceID, const std::shared_ptr<SyncSessionHandle>& session,
                      Totals filed = {});
    // filed: what the session filed after its "listen".
    void leaveStandby(const std::string& deviceID, const std::shared_ptr<SyncSessionHandle>& session,
                      Totals filed = {});
    bool syncNow(const std::string& deviceID);
    void addHistory(const HistoryEntry& entry);
    void notifyImported(std::int64_t photos, std::int64_t videos, const std::string& deviceName);

    // --- pairing and devices
    void listenerReady(std::uint16_t port);
    // The port other than the preferred one that the service listened on
    // last, kept across launches ("lastPort"); 0 when it never did.
    std::uint16_t lastPort() const;
    void setLastPort(std::uint16_t port);
    void startPairing();
    void clearPairing();
    bool consumePairingToken(const std::string& token);
    static bool constantTimeEquals(std::string_view a, std::string_view b);
    void didPair(const PairedDevice& device);
    void removeDevice(const std::string& id);
    void renameDevice(const std::string& id, const std::string& name);
    std::optional<PairedDevice> device(const std::string& id) const;
    std::optional<Date> lastSync() const;
    PairedDevice deviceForUSB(const std::string& name) const;

    // --- sync index
    void record(const ReceivedAsset& asset);
    std::vector<std::string> knownHashes(const std::vector<std::string>& hashes) const;
    bool isIndexed(const std::string& hash) const;
    std::vector<ReceivedAsset> assets(const HistoryEntry& entry) const;
    std::optional<double> averageSpeed(const std::string& deviceID) const;
    void resetIndex();

    // --- fields
    const MacIdentity& identity() const { return identity_; }
    const Store& store() const { return store_; }
    const SyncIndex& index() const { return index_; }
    // The index as sessions ask it from their own threads.
    std::shared_ptr<const IndexLookup> indexLookup() const { return indexLookup_; }
    const std::vector<PairedDevice>& devices() const { return devices_; }
    const std::vector<HistoryEntry>& history() const { return history_; }
    const std::set<std::string>& connected() const { return connected_; }
    const std::map<std::string, LiveSession>& live() const { return live_; }
    std::optional<std::uint16_t> serverPort() const { return serverPort_; }
    const std::optional<std::string>& serverError() const { return serverError_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    const std::optional<PairingOffer>& pairing() const { return pairing_; }
    const std::optional<PairedDevice>& justPaired() const { return justPaired_; }
    std::int64_t indexCount() const { return indexCount_; }
    const std::set<std::string>& standby() const { return standby_; }
    const std::set<std::string>& queuedRequests() const { return queuedRequests_; }
    const std::map<std::string, std::shared_ptr<SyncSessionHandle>>& standbySessions() const
    {
        return standbySessions_;
    }
    const std::map<std::string, std::int64_t>& sessionCounts() const { return sessionCounts_; }
    const std::map<std::string, Totals>& pendingTotals() const { return pendingTotals_; }
    const NameSizeKeys& nameSizeKeys() const { return nameSizeKeys_; }
    const std::shared_ptr<SyncServer>& server() const { return server_; }
    const std::shared_ptr<USBImporter>& usb() const { return usb_; }
    Date now() const { return env_.now(); }
    // The user's settings (any thread), with every key's default registered.
    UserDefaults& defaults() const { return *defaults_; }
    const std::shared_ptr<UserDefaults>& sharedDefaults() const { return defaults_; }

    void setServerPort(std::optional<std::uint16_t> port);
    void setServerError(const std::optional<std::string>& error);
    void setLastError(const std::optional<std::string>& error);
    void setPairing(const std::optional<PairingOffer>& offer);
    void setServer(std::shared_ptr<SyncServer> server) { server_ = std::move(server); }
    void setUSB(std::shared_ptr<USBImporter> usb) { usb_ = std::move(usb); }

signals:
    void devicesChanged();
    void historyChanged();
    void connectedChanged();
    void liveChanged();
    void serverPortChanged();
    void serverErrorChanged();
    void lastErrorChanged();
    void pairingChanged();
    void justPairedChanged();
    void indexCountChanged();
    void standbyChanged();
    void queuedRequestsChanged();
    void onboardingDoneChanged();
    void launchAtLoginChanged();
    // Fires whenever any input of status() changes.
    void statusChanged();
    // A device was removed: its open sessions must end (the server listens).
    void deviceRemoved(const QString& id);

private:
    PairedDevice* findDevice(const std::string& id);
    void setIndexCount(std::int64_t count);
    void sessionEndedImpl(const std::string& deviceID, Totals filed);
    // The "Wi-Fi" history entry of a phone's finished activity, when files arrived.
    void addSyncHistory(const std::string& deviceID, Totals totals, std::optional<Date> startedAt);

    Environment env_;
    std::shared_ptr<UserDefaults> defaults_;
    MacIdentity identity_;
    Store store_;
    std::shared_ptr<SyncServer> server_;
    SyncIndex index_; // changed only with indexLookup_ held exclusively
    std::shared_ptr<IndexLookup> indexLookup_ = std::make_shared<IndexLookup>();
    std::unique_ptr<SingleShotTimer> saveIndexTask_;
    std::unique_ptr<IndexSaver> indexSaver_;
    std::vector<PairedDevice> devices_;
    std::vector<HistoryEntry> history_;
    std::set<std::string> connected_;
    std::map<std::string, LiveSession> live_;
    std::optional<std::uint16_t> serverPort_;
    std::optional<std::string> serverError_;
    std::optional<std::string> lastError_;
    std::optional<PairingOffer> pairing_;
    std::optional<PairedDevice> justPaired_;
    std::int64_t indexCount_ = 0;
    std::set<std::string> standby_;
    std::set<std::string> queuedRequests_;
    std::map<std::string, std::shared_ptr<SyncSessionHandle>> standbySessions_;
    std::map<std::string, std::int64_t> sessionCounts_;
    NameSizeKeys nameSizeKeys_;
    std::shared_ptr<USBImporter> usb_;
    std::map<std::string, Totals> pendingTotals_;
    // When a phone on standby began to sync again: its first file since "listen".
    std::map<std::string, Date> standbySyncStarted_;
    bool started_ = false;
    bool shutDown_ = false;
    bool stoppedCleanly_ = true;
};

} // namespace tavro
