#pragma once
// The second intake path: phones attached by USB. Follows the cameras the
// browser reports, keeps one Phone record per phone (what its card shows),
// counts the files the Mac does not hold yet, and imports them on request.
//
// Lives on the main thread. An import run works on a thread of its own and
// hops to the main thread for every change of the records and every model
// call; libgphoto2 work stays on the CameraThread.

#include "IncomingMeta.h"
#include "platform/CameraBrowser.h"
#include "platform/CameraDevice.h"
#include "platform/Timer.h"
#include "state/Records.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

class AppModel;
class Importer;
class InFlightUploads;
class UserDefaults;
struct ImportResult;

class USBImporter : public QObject, public CameraBrowserDelegate, public CameraDeviceDelegate {
    Q_OBJECT
    // One map per phone, in order of arrival: id, name, ready, total,
    // newCount, newBytes, importing, done, imported, runCount, bytesDone,
    // bytesPerSecond, current, message (the last two absent when unset).
    Q_PROPERTY(QVariantList phones READ phonesVariant NOTIFY phonesChanged)
    Q_PROPERTY(int count READ count NOTIFY phonesChanged)
    Q_PROPERTY(bool anyImporting READ anyImporting NOTIFY phonesChanged)

public:
    // One attached phone, as its card shows it.
    struct Phone {
        std::string id;
        std::string name;
        bool ready = false; // counted at least once; never goes back
        std::int64_t total = 0;
        std::int64_t newCount = 0; // files whose name-and-size key the model lacks
        std::int64_t newBytes = 0;
        bool importing = false;
        std::int64_t done = 0;     // finished by the run: imported, present or failed
        std::int64_t imported = 0; // photos plus videos of the run
        std::int64_t runCount = 0; // files the current or last run set out to handle
        std::int64_t bytesDone = 0;
        double bytesPerSecond = 0;
        std::optional<std::string> current;
        std::optional<std::string> message;

        bool operator==(const Phone&) const = default;
    };

    struct Options {
        CameraBrowser::Options browser;
        // nullptr: an importer of its own, into the standard photo library.
        std::shared_ptr<Importer> importer;
        // After Stop, a download under way is carried through while it
        // receives bytes; one that receives none for this long is given up
        // as failed.
        std::chrono::milliseconds stallLimit{30000};
        TimerFactory makeTimer = makeQtTimer;
    };

    // inFlight: the server's set of hashes being received, shared so a file
    // is never imported by both intake paths at once.
    USBImporter(AppModel& model, std::shared_ptr<InFlightUploads> inFlight);
    USBImporter(AppModel& model, std::shared_ptr<InFlightUploads> inFlight, Options options);
    // Stops the runs and waits for them to end.
    ~USBImporter() override;

    CameraBrowser& browser() { return *browser_; }
    // Starts browsing for cameras (the wiring calls this once).
    void start();

    const std::vector<Phone>& phones() const { return phones_; }
    std::optional<Phone> phone(const std::string& id) const;
    QVariantList phonesVariant() const;
    int count() const { return static_cast<int>(phones_.size()); }
    bool anyImporting() const;

    // Starts a run for the phone unless one is going on.
    Q_INVOKABLE void startImport(const QString& phoneID) { startImport(phoneID.toStdString()); }
    void startImport(const std::string& phoneID);
    void startImport(const char* phoneID) { startImport(std::string(phoneID)); }
    // Cancels the phone's run: it ends after the file it is handling.
    Q_INVOKABLE void stopImport(const QString& phoneID) { stopImport(phoneID.toStdString()); }
    void stopImport(const std::string& phoneID);
    void stopImport(const char* phoneID) { stopImport(std::string(phoneID)); }
    // A run of the phone exists (from its start until its end steps are done).
    bool isRunning(const std::string& phoneID) const { return tasks_.count(phoneID) != 0; }

    // Recounts one phone.
    void refresh(const std::string& phoneID);

    // Quit: browsing stops and every run ends now (a download under way is
    // given up); no run starts after. Returns at once: the runs end on their
    // own threads, hopping here as they go.
    void shutDown();
    // Joins the threads of the runs that have ended; true when none is left.
    bool runsEnded();

    // --- browser and camera reports (main thread)
    void deviceAdded(const std::shared_ptr<CameraDevice>& camera) override;
    void deviceRemoved(const std::shared_ptr<CameraDevice>& camera) override;
    void cameraSessionFailed(CameraDevice& camera, const std::string& error) override;
    void cameraAccessRestricted(CameraDevice& camera) override;
    void cameraCatalogReady(CameraDevice& camera) override;
    void cameraItemsAdded(CameraDevice& camera) override;

    // --- the rules, public for tests and the benchmark
    // Folder names above the file joined with "/", top first.
    static std::string cameraItemPath(const CameraMediaFile& file);
    // The files under a DCIM folder (any case), thumbnail caches left out.
    static std::vector<CameraMediaFile> mediaFiles(const CameraDevice& camera);
    static std::string nameSizeKey(const CameraMediaFile& file);
    static IncomingMeta makeMeta(const CameraMediaFile& file, const std::string& hash, std::int64_t size,
                                 const std::optional<Date>& exifCreationDate);
    // Lower-case hex SHA-256 of the file's content; throws when it can't be read.
    static std::string sha256Hex(const std::filesystem::path& file);

signals:
    void phonesChanged();
    // A run has done its end steps (tests and the benchmark wait for it).
    void importFinished(const QString& phoneID);

private:
    struct Run;

    Phone* findPhone(const std::string& id);
    std::optional<std::string> idOf(const CameraDevice& camera) const;
    void updatePhone(const std::string& id, const std::function<void(Phone&)>& change);
    // The run's thread: every file in turn, then the end steps.
    void runImport(const std::shared_ptr<Run>& run);
    // The run's steps, on its thread; each hops to the main thread for what
    // it shows or records.
    PairedDevice beginRun(Run& run);
    // Downloads and hashes one file, then files it, or counts it as present or failed.
    void importOne(const std::shared_ptr<Run>& run, const CameraMediaFile& file, const PairedDevice& device);
    // Waits for the camera's download; after Stop only a stalled one is given up.
    // Claims the downloaded file's hash and files it unless the Mac holds it already.
    void fileOnDisk(Run& run, const IncomingMeta& meta, const std::filesystem::path& path, const PairedDevice& device);
    CameraDownloadResult download(const std::shared_ptr<Run>& run, const CameraMediaFile& file,
                                  const std::string& fileName);
    void fileImported(Run& run, const IncomingMeta& meta, const ImportResult& result, const PairedDevice& device);
    void fileFinished(Run& run, std::int64_t size);
    void fileFailed(Run& run, const std::string& name, const std::string& error);
    // Ends the record's run, adds the history entry, removes the run's folder.
    void endRun(const std::shared_ptr<Run>& run, const PairedDevice& device);
    void addHistory(const Run& run, const PairedDevice& device);
    // Ends the record's run state and leaves the run's summary on it.
    static void finishRun(Phone& phone, std::int64_t failed, std::int64_t photos, std::int64_t videos, bool cancelled);
    // After Stop: watches the run's download for progress.
    void watchDownload(const std::shared_ptr<Run>& run);
    void checkDownload(const std::shared_ptr<Run>& run);
    // The run's last step: its thread is joined and all it held let go.
    void reap(const std::shared_ptr<Run>& run);
    // Stop, for every run, without waiting for a stalled download.
    void cancelRuns();

    AppModel& model_;
    // The model's settings, read by the import threads.
    std::shared_ptr<const UserDefaults> defaults_;
    std::shared_ptr<InFlightUploads> inFlight_;
    std::shared_ptr<Importer> importer_;
    std::chrono::milliseconds stallLimit_;
    TimerFactory makeTimer_;
    std::vector<Phone> phones_;
    std::map<std::string, std::shared_ptr<CameraDevice>> cameras_;
    // The id each camera object was added under.
    std::map<const CameraDevice*, std::string> ids_;
    std::map<std::string, std::shared_ptr<Run>> tasks_;
    std::vector<std::shared_ptr<Run>> runs_; // threads not joined yet
    std::unique_ptr<CameraBrowser> browser_;
    bool shutDown_ = false;
};

} // namespace tavro
