/*
 * Imports the new photos and videos of phones connected as USB cameras. Reports from the camera
 * browser and the cameras keep one record per phone, and startImport takes a list of the files the
 * index lacks into a Run with a thread of its own. That thread downloads, hashes and files them
 * one after another, and goes to the main thread through callOnMain for whatever touches the
 * model, the records or the camera. Stop takes effect between files, while a watchdog gives up on
 * a stalled download. At the end the run leaves tasks_, and its thread is joined from the main
 * thread.
 */
#include "USBImporter.h"

#include "Importer.h"
#include "InFlightUploads.h"
#include "platform/MainThread.h"
#include "platform/SafeName.h"
#include "platform/SecureRandom.h"
#include "platform/Sha256.h"
#include "platform/UserDefaults.h"
#include "state/AppModel.h"
#include "state/ImportSettings.h"
#include "state/Log.h"
#include "state/SupportFolder.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QVariantMap>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace tavro {
namespace {

std::string lower(std::string_view s)
{
    // Goes through QString so that letters beyond ASCII are lowered too.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}

// The registered type for the name's extension; invalid when there is none.
QMimeType typeForName(const std::string& name)
{
    const auto dot = name.rfind('.');
    // Neither "clip" nor "clip." has an extension to look up.
    if (dot == std::string::npos || dot + 1 == name.size())
        return {};
    static const QMimeDatabase db;
    // Only the extension is looked up, behind a fixed stem: "IMG_1.JPG" is asked for as "x.JPG".
    // MatchExtension decides by the name alone, so no such file has to exist.
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(name.substr(dot + 1)),
                                              QMimeDatabase::MatchExtension);
    // The default type is what the database says for "no idea".
    if (!type.isValid() || type.isDefault())
        return {};
    return type;
}

bool isMovie(const QMimeType& type)
{
    if (type.name().startsWith(QLatin1String("video/")))
        return true;
    // A type may be a video by descent though its own name starts otherwise, so its parents are
    // looked at too.
    const auto ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [](const QString& a) { return a.startsWith(QLatin1String("video/")); });
}

} // namespace

// One import run; shared between the main thread and the run's own thread.
struct USBImporter::Run {
    // These five are filled in by startImport before the thread starts and not changed after that,
    // so both threads read them without the lock.
    std::string phoneID;
    std::shared_ptr<CameraDevice> camera;
    std::string cameraName;
    std::vector<CameraMediaFile> files;
    std::filesystem::path folder;

    // Guards the two flags below and the result slot that download waits for.
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false; // under mutex
    bool abandoned = false; // under mutex: the download under way was given up
    // Atomic because the run's thread sets it while runsEnded polls it on the main thread without
    // the mutex.
    std::atomic<bool> finished{false};
    std::thread thread;

    // Main thread only.
    bool downloading = false;
    std::int64_t seenBytes = 0; // the camera's count at the last look
    std::unique_ptr<SingleShotTimer> watchdog;

    // Touched by the run's thread only.
    std::chrono::steady_clock::time_point steadyStart;
    Date startedAt{};
    std::int64_t photos = 0;
    std::int64_t videos = 0;
    std::int64_t failed = 0;
    std::int64_t bytes = 0;

    bool isCancelled()
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }
    // Ends the run before its next file. A wait in download goes on regardless, since its
    // condition looks at abandoned and not at this flag.
    void cancel()
    {
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        wake.notify_all();
    }
    void abandon()
    {
        {
            // Set under the lock: otherwise the waiting thread could test its condition, miss the
            // change and fall asleep after the notification.
            std::lock_guard lock(mutex);
            abandoned = true;
        }
        wake.notify_all();
    }
};

USBImporter::USBImporter(AppModel& model, std::shared_ptr<InFlightUploads> inFlight)
    : USBImporter(model, std::move(inFlight), Options{})
{
}

// A missing set or importer is replaced by a new one. Claims in a set made here keep only this
// object's own runs apart, so the set must be passed in where uploads are to be seen too.
USBImporter::USBImporter(AppModel& model, std::shared_ptr<InFlightUploads> inFlight, Options options)
    : model_(model), defaults_(model.sharedDefaults()),
      inFlight_(inFlight ? std::move(inFlight) : std::make_shared<InFlightUploads>()),
      importer_(options.importer ? std::move(options.importer) : std::make_shared<Importer>()),
      stallLimit_(options.stallLimit), makeTimer_(std::move(options.makeTimer)),
      browser_(std::make_unique<CameraBrowser>(std::move(options.browser)))
{
    browser_->setDelegate(this);
}

USBImporter::~USBImporter()
{
    // The order matters: the browser goes first so it adds no more cameras, then the cameras lose
    // their delegate, and only then are the runs told to end. Their threads use this object until
    // they finish, so the destructor has to wait for them.
    browser_.reset();
    for (auto& [id, camera] : cameras_)
        camera->setDelegate(nullptr);
    cancelRuns();
    // The runs hop here for every step: keep serving them until they are done.
    serveMainThreadUntil([this] { return runsEnded(); }, std::chrono::steady_clock::time_point::max());
}

void USBImporter::start() { browser_->start(); }

void USBImporter::shutDown()
{
    // Set first, so that startImport refuses new runs from here on. The running ones are only told
    // to end; the destructor waits for them.
    shutDown_ = true;
    browser_->stop();
    cancelRuns();
}

void USBImporter::cancelRuns()
{
    // All three are needed: cancel keeps the next file from starting, abandon frees a thread
    // waiting in download, and cancelDownloads stops the camera's side.
    for (auto& [id, run] : tasks_) {
        run->cancel();
        run->abandon();
        run->camera->cancelDownloads();
    }
}

bool USBImporter::runsEnded()
{
    // Their reaping may run meanwhile and change runs_.
    std::erase_if(runs_, [](const std::shared_ptr<Run>& run) {
        // The run's thread sets finished as its last step, after its last call to the main thread,
        // so the join below cannot wait for the thread it blocks.
        if (!run->finished)
            return false;
        if (run->thread.joinable())
            run->thread.join();
        return true;
    });
    return runs_.empty();
}

// ---------------------------------------------------------------- records

USBImporter::Phone* USBImporter::findPhone(const std::string& id)
{
    // The pointer goes into phones_ and holds only until a phone is added or removed, so look it
    // up again rather than keep it.
    auto it = std::find_if(phones_.begin(), phones_.end(), [&](const Phone& p) { return p.id == id; });
    return it == phones_.end() ? nullptr : &*it;
}

std::optional<USBImporter::Phone> USBImporter::phone(const std::string& id) const
{
    for (const auto& p : phones_)
        if (p.id == id)
            return p;
    return std::nullopt;
}

bool USBImporter::anyImporting() const
{
    return std::any_of(phones_.begin(), phones_.end(), [](const Phone& p) { return p.importing; });
}

QVariantList USBImporter::phonesVariant() const
{
    QVariantList out;
    for (const auto& p : phones_) {
        QVariantMap m;
        m[QStringLiteral("id")] = QString::fromStdString(p.id);
        m[QStringLiteral("name")] = QString::fromStdString(p.name);
        m[QStringLiteral("ready")] = p.ready;
        m[QStringLiteral("total")] = static_cast<qlonglong>(p.total);
        m[QStringLiteral("newCount")] = static_cast<qlonglong>(p.newCount);
        m[QStringLiteral("newBytes")] = static_cast<qlonglong>(p.newBytes);
        m[QStringLiteral("importing")] = p.importing;
        m[QStringLiteral("done")] = static_cast<qlonglong>(p.done);
        m[QStringLiteral("imported")] = static_cast<qlonglong>(p.imported);
        m[QStringLiteral("runCount")] = static_cast<qlonglong>(p.runCount);
        m[QStringLiteral("bytesDone")] = static_cast<qlonglong>(p.bytesDone);
        m[QStringLiteral("bytesPerSecond")] = p.bytesPerSecond;
        // The keys "current" and "message" are left out when there is no value, so a reader has to
        // expect them missing.
        if (p.current)
            m[QStringLiteral("current")] = QString::fromStdString(*p.current);
        if (p.message)
            m[QStringLiteral("message")] = QString::fromStdString(*p.message);
        out.push_back(m);
    }
    return out;
}

void USBImporter::updatePhone(const std::string& id, const std::function<void(Phone&)>& change)
{
    // A phone removed meanwhile: the run goes on without a record to update.
    Phone* p = findPhone(id);
    if (!p)
        return;
    // The copy is there to compare with: a change that leaves the record equal emits no signal.
    const Phone before = *p;
    change(*p);
    if (!(*p == before))
        emit phonesChanged();
}

std::optional<std::string> USBImporter::idOf(const CameraDevice& camera) const
{
    // Looked up by the object's address. A camera that was removed or replaced is no longer in
    // ids_, so its late reports find no record and are dropped.
    auto it = ids_.find(&camera);
    if (it == ids_.end())
        return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------- rules

std::string USBImporter::cameraItemPath(const CameraMediaFile& file)
{
    // Joins the folder names without the file's own and skips empty ones: "", "DCIM", "Camera"
    // gives "DCIM/Camera".
    std::string out;
    for (const auto& folder : file.folders) {
        if (folder.empty())
            continue;
        if (!out.empty())
            out += '/';
        out += folder;
    }
    return out;
}

std::vector<CameraMediaFile> USBImporter::mediaFiles(const CameraDevice& camera)
{
    std::vector<CameraMediaFile> out;
    // Without a file list from the camera the result is empty, the same as for a phone with no
    // media.
    const auto files = camera.mediaFiles();
    if (!files)
        return out;
    for (const auto& f : *files) {
        // Compared in lower case and anywhere in the path: "Internal storage/DCIM/Camera" is
        // taken, "DCIM/.thumbnails" is not, nor is a folder outside DCIM.
        const auto path = lower(cameraItemPath(f));
        if (path.find("dcim") != std::string::npos && path.find(".thumbnails") == std::string::npos)
            out.push_back(f);
    }
    return out;
}

std::string USBImporter::nameSizeKey(const CameraMediaFile& file) { return tavro::nameSizeKey(file.name, file.size); }

IncomingMeta USBImporter::makeMeta(const CameraMediaFile& file, const std::string& hash, std::int64_t size,
                                   const std::optional<Date>& exifCreationDate)
{
    // onDisk keeps its default of false, so the importer does not take the downloaded bytes as
    // flushed already.
    IncomingMeta meta;
    meta.hash = hash;
    meta.size = size;
    meta.name = file.name.empty() ? "file" : file.name;
    const QMimeType type = typeForName(file.name);
    if (type.isValid())
        meta.mime = type.name().toStdString();
    const std::string path = cameraItemPath(file);
    // The video test comes first, so a screen recording in "DCIM/Screenshots" is a video and not a
    // screenshot. A file of unknown type outside such a folder counts as a photo.
    if (type.isValid() && isMovie(type))
        meta.kind = AssetKind::video;
    else if (lower(path).find("screenshot") != std::string::npos)
        meta.kind = AssetKind::screenshot;
    else
        meta.kind = AssetKind::photo;
    // The date read from the picture itself wins; the camera's file date is the fallback and may
    // be missing as well.
    meta.taken = exifCreationDate ? exifCreationDate : file.creationDate;
    meta.modified = file.modificationDate;
    meta.path = path;
    return meta;
}

std::string USBImporter::sha256Hex(const std::filesystem::path& file) { return hexString(sha256OfFileOrThrow(file)); }

// ---------------------------------------------------------------- tracking

void USBImporter::deviceAdded(const std::shared_ptr<CameraDevice>& camera)
{
    if (!camera)
        return;
    // A camera without an id of its own gets a fresh one, remembered for the
    // object so its reports and its removal still find the record.
    const std::string id = camera->stableID().value_or(randomUUIDString());
    // The same phone can come back as a new object before the old one is reported gone. The old
    // one is cut off here, while the record in phones_ stays and passes to the new one.
    if (auto it = cameras_.find(id); it != cameras_.end() && it->second != camera) {
        it->second->setDelegate(nullptr);
        ids_.erase(it->second.get());
    }
    cameras_[id] = camera;
    ids_[camera.get()] = id;
    if (!findPhone(id)) {
        Phone p;
        p.id = id;
        p.name = camera->name().empty() ? tr("Phone").toStdString() : camera->name();
        phones_.push_back(std::move(p));
        emit phonesChanged();
    }
    // The delegate is set before the session is asked for, so that no report about its opening is
    // missed.
    camera->setDelegate(this);
    camera->requestOpenSession();
}

void USBImporter::deviceRemoved(const std::shared_ptr<CameraDevice>& camera)
{
    if (!camera)
        return;
    const auto id = idOf(*camera);
    if (!id)
        return;
    ids_.erase(camera.get());
    camera->setDelegate(nullptr);
    // A run is stopped only when it uses this very camera; one started on an earlier object with
    // the same id is left alone.
    if (auto t = tasks_.find(*id); t != tasks_.end() && t->second->camera == camera) {
        auto run = t->second;
        run->cancel();
        // The phone is gone: a download under way cannot finish.
        camera->cancelDownloads();
        // Should the camera never report the cancelled download, the watchdog ends the wait once
        // the stall limit has passed.
        if (run->downloading)
            watchDownload(run);
    }
    // Only the camera now known under the id takes the record with it.
    if (auto it = cameras_.find(*id); it != cameras_.end() && it->second == camera) {
        cameras_.erase(it);
        const auto before = phones_.size();
        std::erase_if(phones_, [&](const Phone& p) { return p.id == *id; });
        if (phones_.size() != before)
            emit phonesChanged();
    }
}

void USBImporter::cameraSessionFailed(CameraDevice& camera, const std::string& error)
{
    // The message stays on the record until another report replaces it or a run starts or ends;
    // refresh leaves it alone.
    if (auto id = idOf(camera))
        updatePhone(*id, [&](Phone& p) {
            p.message = tr("Couldn't open the phone: %1").arg(QString::fromStdString(error)).toStdString();
        });
}

void USBImporter::cameraAccessRestricted(CameraDevice& camera)
{
    if (auto id = idOf(camera))
        updatePhone(*id, [](Phone& p) { p.message = tr("Unlock your phone and allow file access.").toStdString(); });
}

void USBImporter::cameraCatalogReady(CameraDevice& camera)
{
    // The first count also makes the record ready, and from then on cameraItemsAdded counts again
    // too.
    if (auto id = idOf(camera))
        refresh(*id);
}

void USBImporter::cameraItemsAdded(CameraDevice& camera)
{
    // Items before the first count are covered by the complete catalogue.
    if (auto id = idOf(camera); id && findPhone(*id) && findPhone(*id)->ready)
        refresh(*id);
}

void USBImporter::refresh(const std::string& phoneID)
{
    auto cam = cameras_.find(phoneID);
    if (cam == cameras_.end() || !findPhone(phoneID))
        return;
    const auto files = mediaFiles(*cam->second);
    // New means that no indexed file has the same name and size, which can be told without a
    // download. With 10 files of which 7 are known, total is 10 and newCount 3. The content is
    // compared only in the run, by hash.
    const auto& keys = model_.nameSizeKeys();
    std::int64_t fresh = 0;
    std::int64_t freshBytes = 0;
    for (const auto& f : files)
        if (!keys.count(nameSizeKey(f))) {
            ++fresh;
            freshBytes += f.size;
        }
    updatePhone(phoneID, [&](Phone& p) {
        p.total = static_cast<std::int64_t>(files.size());
        p.newCount = fresh;
        p.newBytes = freshBytes;
        p.ready = true;
    });
}

// ---------------------------------------------------------------- the run

void USBImporter::startImport(const std::string& phoneID)
{
    // One run per phone at a time, since the entry in tasks_ blocks a second one. A phone with
    // nothing new still gets a run, which ends with "Done. 0 imported."
    auto cam = cameras_.find(phoneID);
    if (shutDown_ || tasks_.count(phoneID) || cam == cameras_.end() || !findPhone(phoneID))
        return;
    auto run = std::make_shared<Run>();
    run->phoneID = phoneID;
    run->camera = cam->second;
    run->cameraName = cam->second->name();
    // The list is fixed here: files that appear on the phone during the run wait for the next one.
    const auto& keys = model_.nameSizeKeys();
    for (auto& f : mediaFiles(*cam->second))
        if (!keys.count(nameSizeKey(f)))
            run->files.push_back(std::move(f));
    // The random name gives each run a folder of its own, which endRun can delete whole without
    // touching another run's files.
    run->folder = importer_->folders().stagingDirectory() / ("usb-" + randomUUIDString());

    updatePhone(phoneID, [&](Phone& p) {
        p.importing = true;
        p.done = 0;
        p.imported = 0;
        p.bytesDone = 0;
        p.runCount = static_cast<std::int64_t>(run->files.size());
        p.message.reset();
    });
    // Both entries are made before the thread starts. tasks_ is for finding and stopping the run
    // and loses it in endRun; runs_ keeps it until its thread is joined.
    tasks_[phoneID] = run;
    runs_.push_back(run);
    run->thread = std::thread([this, run] { runImport(run); });
}

void USBImporter::stopImport(const std::string& phoneID)
{
    auto t = tasks_.find(phoneID);
    if (t == tasks_.end())
        return;
    auto run = t->second;
    // Only asks the run to stop. The stall limit starts to count here for a download under way;
    // before a Stop or the phone's removal a download has no time limit.
    run->cancel();
    if (run->downloading)
        watchDownload(run);
}

void USBImporter::watchDownload(const std::shared_ptr<Run>& run)
{
    if (!run->watchdog)
        run->watchdog = makeTimer_();
    // A watch already running is left as it is, so pressing Stop again does not lengthen the
    // limit.
    if (run->watchdog->isActive())
        return;
    // The count to compare with later: with 5,000 bytes now, 5,000 again when the timer fires is a
    // stall, while 9,000 means data still arrives.
    run->seenBytes = run->camera->downloadedBytes();
    // The run owns the timer, so a strong pointer in the timer's callback would keep the run alive
    // in a circle.
    run->watchdog->start(stallLimit_, [this, weak = std::weak_ptr<Run>(run)] {
        if (auto r = weak.lock())
            checkDownload(r);
    });
}

void USBImporter::checkDownload(const std::shared_ptr<Run>& run)
{
    // The download may have ended before the timer's call came through; then there is nothing to
    // give up.
    if (!run->downloading)
        return;
    const auto bytes = run->camera->downloadedBytes();
    if (bytes != run->seenBytes) {
        // Still receiving (a long video): carried through as for any file.
        watchDownload(run);
        return;
    }
    // Nothing arrived for the whole limit: the download will not complete.
    run->abandon();
    run->camera->cancelDownloads();
}

void USBImporter::reap(const std::shared_ptr<Run>& run)
{
    // runsEnded may have joined the thread and dropped the run already, in which case this does
    // nothing.
    if (run->thread.joinable())
        run->thread.join();
    std::erase(runs_, run);
}

void USBImporter::finishRun(Phone& phone, std::int64_t failed, std::int64_t photos, std::int64_t videos, bool cancelled)
{
    const auto n = static_cast<qlonglong>(photos + videos);
    phone.importing = false;
    phone.current.reset();
    QString message;
    // Failures come before the stop: a run stopped after 5 imports and 1 failure says "5 imported,
    // 1 couldn't be read." Files skipped as duplicates appear in none of the texts.
    if (failed >= 1)
        message = tr("%1 imported, %2 couldn't be read.").arg(n).arg(static_cast<qlonglong>(failed));
    else if (cancelled)
        message = tr("Stopped. %1 imported.").arg(n);
    else
        message = tr("Done. %1 imported.").arg(n);
    phone.message = message.toStdString();
}

// Runs on the run's own thread, as do the steps below up to endRun.
void USBImporter::runImport(const std::shared_ptr<Run>& run)
{
    const PairedDevice device = beginRun(*run);
    for (const auto& file : run->files) {
        // The only place Stop is looked at: a file once begun is carried through.
        if (run->isCancelled())
            break;
        importOne(run, file, device);
    }
    endRun(run, device);
}

PairedDevice USBImporter::beginRun(Run& r)
{
    // Hashing large videos here must not take the CPU from the interface.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
    // Two clocks: the steady one measures the speed and is not moved by changes of the system
    // time, the model's time goes into the history.
    r.steadyStart = std::chrono::steady_clock::now();
    r.startedAt = callOnMain([&] { return model_.now(); });
    // A phone without a name is filed under the device "Android".
    const PairedDevice device =
        callOnMain([&] { return model_.deviceForUSB(r.cameraName.empty() ? "Android" : r.cameraName); });
    std::error_code ec;
    // A folder that cannot be made shows up as failed downloads.
    std::filesystem::create_directories(r.folder, ec);
    return device;
}

void USBImporter::importOne(const std::shared_ptr<Run>& run, const CameraMediaFile& file, const PairedDevice& device)
{
    Run& r = *run;
    const std::string name = file.name.empty() ? "file" : file.name;
    callOnMain([&] { updatePhone(r.phoneID, [&](Phone& p) { p.current = name; }); });

    // The name is ours and made safe here; whatever the device calls the
    // saved file, the run reads the one it asked for.
    const std::string fileName = safeFileName(randomUUIDString() + "-" + name);
    const auto path = r.folder / fileName;
    std::error_code ec;
    const CameraDownloadResult downloaded = download(run, file, fileName);
    if (!downloaded.download) {
        // A failed download may have left part of the file behind.
        std::filesystem::remove(path, ec);
        fileFailed(r, name, downloaded.error.empty() ? "The download failed." : downloaded.error);
        return;
    }

    std::string hash;
    try {
        hash = sha256Hex(path);
    } catch (const std::exception& e) {
        // The file itself stays in the run's folder until endRun deletes that folder; the run goes
        // on with the next file.
        fileFailed(r, name, e.what());
        return;
    }
    std::int64_t size = file.size;
    // The size measured on the disk wins over the one the camera reported, which is kept only when
    // measuring fails.
    if (const auto s = std::filesystem::file_size(path, ec); !ec)
        size = static_cast<std::int64_t>(s);

    fileOnDisk(r, makeMeta(file, hash, size, downloaded.download->exifCreationDate), path, device);
}

void USBImporter::fileOnDisk(Run& r, const IncomingMeta& meta, const std::filesystem::path& path,
                             const PairedDevice& device)
{
    std::error_code ec;
    // A network upload of the same content holds the hash: it files the
    // file, and the two paths never share its staging folder.
    const InFlightClaim claim(inFlight_, meta.hash);
    // The claim comes before the look at the index. The other way round, another holder could
    // record the file and let go of the hash between the two steps, and the same content would be
    // filed twice.
    if (!claim || callOnMain([&] { return model_.isIndexed(meta.hash); })) {
        std::filesystem::remove(path, ec);
        // A duplicate counts as done with its bytes, but neither as imported nor as failed.
        fileFinished(r, meta.size);
        return;
    }
    ImportResult result;
    try {
        // The settings are read for every file, so a change made during a run applies from the
        // next file on.
        result = importer_->importFile(path, meta, device, ImportSettings::read(*defaults_));
    } catch (const std::exception& e) {
        fileFailed(r, meta.name, e.what());
        return;
    }
    // Recorded while the claim is still held: whoever gets the hash next already finds it in the
    // index.
    fileImported(r, meta, result, device);
}

CameraDownloadResult USBImporter::download(const std::shared_ptr<Run>& run, const CameraMediaFile& file,
                                           const std::string& fileName)
{
    Run& r = *run;
    struct Slot {
        std::optional<CameraDownloadResult> result;
    };
    // The callback shares the slot, so a completion that comes after the wait was given up still
    // writes to valid memory and changes nothing for the run.
    auto slot = std::make_shared<Slot>();
    callOnMain([&] {
        // Set in the same main thread call that sends the request, so stopImport and deviceRemoved
        // see either no download or one they can watch. The check after the request covers a Stop
        // that came just before it.
        r.downloading = true;
        // A completion that never comes must not keep the run (and
        // with it the camera) alive: it holds the run weakly.
        r.camera->requestDownload(file, r.folder, fileName,
                                  [weak = std::weak_ptr<Run>(run), slot](const CameraDownloadResult& result) {
                                      auto run = weak.lock();
                                      if (!run)
                                          return;
                                      {
                                          std::lock_guard lock(run->mutex);
                                          slot->result = result;
                                      }
                                      run->wake.notify_all();
                                  });
        // Stopped before the request went out.
        if (r.isCancelled())
            watchDownload(run);
    });
    CameraDownloadResult downloaded;
    {
        // After Stop the file is still carried through; only the
        // watchdog gives up on a download that has stalled.
        std::unique_lock lock(r.mutex);
        // Either the completion or the watchdog ends the wait. When both have happened the result
        // is used, so a file that arrived after all is not thrown away.
        r.wake.wait(lock, [&] { return slot->result.has_value() || r.abandoned; });
        if (slot->result)
            downloaded = *slot->result;
        else
            downloaded.error = "The download didn't finish.";
    }
    callOnMain([&] {
        // Done in one call on the main thread, so no check can run in between, and the next file
        // starts without an old timer.
        r.downloading = false;
        if (r.watchdog)
            r.watchdog->cancel();
    });
    return downloaded;
}

void USBImporter::fileImported(Run& r, const IncomingMeta& meta, const ImportResult& result, const PairedDevice& device)
{
    ReceivedAsset asset = receivedAsset(meta, device.id, result);
    callOnMain([&] {
        // Filled in here because receivedAsset leaves this field to its caller, and the model's
        // clock is read on the main thread.
        asset.receivedAt = model_.now();
        model_.record(asset);
    });
    // Screenshots are counted as photos.
    if (meta.kind == AssetKind::video)
        ++r.videos;
    else
        ++r.photos;
    r.bytes += meta.size;
    fileFinished(r, meta.size);
}

void USBImporter::fileFinished(Run& r, std::int64_t size)
{
    // The speed is the average since the run began, hashing and filing included: 50,000,000 bytes
    // after 10 seconds show as 5,000,000 per second. The floor of a millisecond keeps the division
    // from a zero time.
    const double s =
        std::max(std::chrono::duration<double>(std::chrono::steady_clock::now() - r.steadyStart).count(), 0.001);
    const std::int64_t imported = r.photos + r.videos;
    callOnMain([&] {
        updatePhone(r.phoneID, [&](Phone& p) {
            ++p.done;
            p.imported = imported;
            p.bytesDone += size;
            p.bytesPerSecond = static_cast<double>(p.bytesDone) / s;
        });
    });
}

void USBImporter::fileFailed(Run& r, const std::string& name, const std::string& error)
{
    // A failed file still raises done, so that the progress can reach runCount, but adds nothing
    // to bytesDone.
    ++r.failed;
    logError("USB import of " + name + " failed: " + error);
    callOnMain([&] { updatePhone(r.phoneID, [](Phone& p) { ++p.done; }); });
}

// The end: always reached, so the record and the task entry never stay behind.
void USBImporter::endRun(const std::shared_ptr<Run>& run, const PairedDevice& device)
{
    Run& r = *run;
    const std::string& id = r.phoneID;
    const bool cancelled = r.isCancelled();
    // One call for all of it, so the interface never sees a finished record with the old counts.
    // The recount comes after the imports were recorded, so those files no longer count as new,
    // and with the task entry gone the phone can be imported again.
    callOnMain([&] {
        if (auto t = tasks_.find(id); t != tasks_.end() && t->second == run)
            tasks_.erase(t);
        updatePhone(id, [&](Phone& p) { finishRun(p, r.failed, r.photos, r.videos, cancelled); });
        refresh(id);
    });
    if (r.photos + r.videos > 0)
        addHistory(r, device);
    logInfo("USB import from " + (r.cameraName.empty() ? std::string("phone") : r.cameraName) + ": "
            + std::to_string(r.photos) + " photos, " + std::to_string(r.videos) + " videos, " + std::to_string(r.failed)
            + " failed");
    std::error_code ec;
    // Takes along whatever failed files left in the folder.
    std::filesystem::remove_all(r.folder, ec);
    callOnMain([&] { emit importFinished(QString::fromStdString(id)); });
    // Nothing of the run (its camera, its file list) stays behind its end.
    QMetaObject::invokeMethod(
        this, [this, run] { reap(run); }, Qt::QueuedConnection);
    // Must stay the last step: once it is set, runsEnded can join this thread and the destructor
    // can go on, so nothing after it may use the importer.
    r.finished = true;
}

void USBImporter::addHistory(const Run& r, const PairedDevice& device)
{
    HistoryEntry entry;
    entry.id = randomUUIDString();
    entry.deviceID = device.id;
    entry.deviceName = device.name;
    entry.photos = r.photos;
    entry.videos = r.videos;
    // Only the bytes of imported files, whereas the record's bytesDone includes the duplicates
    // that were skipped.
    entry.bytes = r.bytes;
    entry.startedAt = r.startedAt;
    entry.via = "USB";
    callOnMain([&] {
        entry.date = model_.now();
        model_.addHistory(entry);
    });
}

} // namespace tavro
