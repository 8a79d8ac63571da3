#include "PhotoLibrary.h"

#include "FileCopy.h"
#include "PhotoCatalog.h"
#include "SafeName.h"
#include "Sha256.h"
#include "StandardPaths.h"
#include "Utf8.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The idle work (hashes a rebuild left to take, the full check) waits for
// this much quiet after work interrupted it, so a long import run never pays
// for work that can't finish.
constexpr auto idleQuietPeriod = std::chrono::seconds(5);

std::string errorText(const std::error_code& ec) { return ec.message(); }
std::error_code lastError() { return {errno, std::generic_category()}; }

// The request's hash in either case; none when it has none.
std::optional<Sha256Digest> requestDigest(const std::string& hex)
{
    if (hex.empty())
        return std::nullopt;
    const auto digest = digestFromHex(lowerASCII(hex));
    if (!digest)
        throw PhotoLibraryError("Not a content hash: \"" + hex + "\"");
    return digest;
}

// One line per repair that opening made.
void tellRepairs(const PhotoLibrary::Log& log, const fs::path& folder, const PhotoCatalog::OpenReport& r)
{
    const auto tell = [&](bool isError, const std::string& message) {
        if (const auto& fn = isError ? log.error : log.info)
            fn(message);
    };
    const auto counts = [&](std::size_t assets, std::size_t albums) {
        return std::to_string(assets) + " asset(s) and " + std::to_string(albums) + " album(s) recovered";
    };
    if (!r.setAside.empty())
        tell(true,
             "Set aside the damaged photo library catalog as " + r.setAside + " in " + folder.string()
                 + " and rebuilt it from the library's folders: " + counts(r.recoveredAssets, r.recoveredAlbums));
    else if (r.recoveredAssets > 0 || r.recoveredAlbums > 0)
        tell(false,
             "Rebuilt the missing photo library catalog in " + folder.string()
                 + " from the library's folders: " + counts(r.recoveredAssets, r.recoveredAlbums));
    if (r.moved > 0)
        tell(false,
             "Moved " + std::to_string(r.moved) + " original(s) of the photo library in " + folder.string()
                 + " into folders by date");
    if (r.entered > 0 || r.removedCopies > 0)
        tell(false,
             "Settled the photo library in " + folder.string() + " after an unclean stop: " + std::to_string(r.entered)
                 + " file(s) without a catalog entry entered, " + std::to_string(r.removedCopies)
                 + " copy(ies) of photos already held removed");
}

// Takes file in under dir / name, or the first free numbered variant from
// the first-th on: a rename on the same file system, else a flushed copy
// (the caller removes the source once the catalog holds the asset). Never
// over an existing file.
struct Filed {
    fs::path path;
    bool copied = false;
};
Filed fileInto(Disk& disk, const fs::path& file, const fs::path& dir, const std::string& name, int first)
{
    int n = first;
    const auto candidate = [&] { return dir / (n == 1 ? name : numberedName(name, n)); };
    for (;; ++n) {
        const auto dest = candidate();
        const auto e = renameNoReplace(disk, file, dest);
        if (!e) // named: the original is in the library
            return {dest, false};
        if (e == std::errc::file_exists && n < maxNumberedNames)
            continue;
        if (e.value() != EXDEV)
            throw PhotoLibraryError("Couldn't move the file into the photo library: " + errorText(e));
        break;
    }
    // Unnamed until complete, so a crash mid-copy leaves nothing in the folder.
    std::error_code ec;
    auto copy = PendingCopy::make(disk, file, dir, Flush::toDisk, ec);
    if (ec)
        throw PhotoLibraryError("Couldn't copy the file into the photo library: " + errorText(ec));
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::futimens(copy.fd(), times);
    }
    for (n = first;; ++n) {
        const auto dest = candidate();
        const auto e = copy.link(dest);
        if (!e)
            return {dest, true};
        if (e != std::errc::file_exists || n >= maxNumberedNames)
            throw PhotoLibraryError("Couldn't copy the file into the photo library: " + errorText(e));
    }
}

} // namespace

// The one thread that owns the catalog. Callers hand it work and wait; when
// it has nothing to do it takes the hashes a rebuild left to take, then runs
// the catalog's full check; new work interrupts both.
struct PhotoLibrary::Worker {
    Worker(fs::path folder, Disk& disk, PhotoLibrary::Log log)
        : folder_(std::move(folder)), disk_(disk), log_(std::move(log)), thread_([this] { run(); })
    {
    }

    ~Worker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            interruptIdleWork();
        }
        wake_.notify_one();
        thread_.join();
    }

    // Runs fn on the worker and returns its result or rethrows.
    template <class F> auto post(F fn)
    {
        using Result = std::invoke_result_t<F&>;
        // Shared: the worker may still be leaving the task when the caller
        // has its result.
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
        auto result = task->get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back([task] { (*task)(); });
            interruptIdleWork();
        }
        wake_.notify_one();
        return result.get();
    }

    // Runs fn(catalog) on the worker and returns its result or rethrows.
    template <class F> auto call(F fn)
    {
        using Result = std::invoke_result_t<F&, PhotoCatalog&>;
        return post([this, &fn]() -> Result {
            try {
                return fn(catalog());
            } catch (const SqliteError& e) {
                throw PhotoLibraryError(std::string("The photo library's catalog failed: ") + e.what());
            }
        });
    }

    // A clean close; the next call opens the catalog again.
    void close()
    {
        post([this] {
            catalog_.reset();
            std::lock_guard lock(mutex_);
            checkDue_ = hashingDue_ = false;
            return 0;
        });
    }

    // Worker thread only: the damaged catalog goes aside and a new one is
    // built from the folders.
    void rebuild()
    {
        catalog_.reset();
        try {
            const auto aside = PhotoCatalog::moveAside(folder_);
            openCatalog(aside);
        } catch (const std::exception&) {
            // The next call tries again, and reports why it can't.
        }
    }

private:
    // Under mutex_.
    void interruptIdleWork()
    {
        stopIdle_ = true;
        if (checking_)
            checking_->interrupt();
    }

    PhotoCatalog& catalog()
    {
        if (!catalog_)
            openCatalog({});
        return *catalog_;
    }

    // setAside: the name the damaged catalog was given, when the worker
    // itself set it aside.
    void openCatalog(const std::string& setAside)
    {
        catalog_.emplace(folder_, disk_);
        auto report = catalog_->report();
        if (!setAside.empty())
            report.setAside = setAside;
        tellRepairs(log_, folder_, report);
        const bool unhashed = catalog_->hasUnhashed();
        std::lock_guard lock(mutex_);
        checkDue_ = true;
        hashingDue_ = unhashed;
        idleAt_ = Clock::now();
    }

    // Worker thread, mutex_ not held: one piece of idle work. False when it
    // was interrupted.
    bool idleWork(std::unique_lock<std::mutex>& lock)
    {
        const bool hashing = hashingDue_;
        checking_ = hashing ? nullptr : &*catalog_;
        stopIdle_ = false;
        lock.unlock();
        bool interrupted = false;
        bool done = true;
        auto result = PhotoCatalog::Check::sound;
        try {
            if (hashing) {
                done = !catalog_->hashUnhashed(stopIdle_);
                interrupted = stopIdle_;
            } else {
                result = catalog_->check();
                interrupted = result == PhotoCatalog::Check::interrupted;
            }
        } catch (const std::exception&) {
            // Can't be done now; the changes report their own errors.
        }
        lock.lock();
        checking_ = nullptr;
        if (interrupted) {
            idleAt_ = Clock::now() + idleQuietPeriod;
            return false;
        }
        if (hashing) {
            hashingDue_ = !done;
            return true;
        }
        checkDue_ = false;
        if (result == PhotoCatalog::Check::damaged) {
            lock.unlock();
            rebuild();
            lock.lock();
        }
        return true;
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!tasks_.empty()) {
                auto task = std::move(tasks_.front());
                tasks_.pop_front();
                lock.unlock();
                task();
                lock.lock();
                if (catalog_ && catalog_->damageSeen() && !checkDue_) {
                    checkDue_ = true;
                    idleAt_ = Clock::now();
                }
                continue;
            }
            if (stopping_)
                break;
            const bool idleDue = (checkDue_ || hashingDue_) && catalog_;
            if (idleDue && Clock::now() >= idleAt_) {
                idleWork(lock);
                continue;
            }
            if (idleDue)
                wake_.wait_until(lock, idleAt_);
            else
                wake_.wait(lock);
        }
        lock.unlock();
        catalog_.reset();
    }

    fs::path folder_;
    Disk& disk_;
    const PhotoLibrary::Log log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    bool checkDue_ = false;
    bool hashingDue_ = false;
    Clock::time_point idleAt_;
    std::atomic<bool> stopIdle_ = false;
    PhotoCatalog* checking_ = nullptr;    // set while the full check runs
    std::optional<PhotoCatalog> catalog_; // worker thread only
    std::thread thread_;
};

std::string_view rawValue(PhotoAuthorization status)
{
    switch (status) {
    case PhotoAuthorization::notDetermined:
        return "notDetermined";
    case PhotoAuthorization::restricted:
        return "restricted";
    case PhotoAuthorization::denied:
        return "denied";
    case PhotoAuthorization::authorized:
        return "authorized";
    case PhotoAuthorization::limited:
        return "limited";
    }
    return "notDetermined";
}

std::string_view rawValue(PhotoResourceType type) { return type == PhotoResourceType::video ? "video" : "photo"; }

PhotoLibrary::PhotoLibrary(std::filesystem::path folder, Disk& disk, Log log)
    : folder_(std::move(folder)), disk_(disk), worker_(std::make_unique<Worker>(folder_, disk, std::move(log)))
{
}

PhotoLibrary::~PhotoLibrary() = default;

std::filesystem::path PhotoLibrary::standardFolder() { return picturesFolder() / "Photos Library"; }

void PhotoLibrary::close() { worker_->close(); }

PhotoAuthorization PhotoLibrary::authorizationStatus()
{
    // Nobody has decided for a library that doesn't exist yet; asking
    // creates nothing.
    std::error_code ec;
    if (!std::filesystem::exists(folder_, ec))
        return PhotoAuthorization::notDetermined;
    try {
        return worker_->call([](PhotoCatalog& c) { return c.authorization(); })
            .value_or(PhotoAuthorization::notDetermined);
    } catch (const PhotoLibraryError&) {
        return PhotoAuthorization::notDetermined;
    }
}

PhotoAuthorization PhotoLibrary::requestAuthorization()
{
    try {
        return worker_->call([](PhotoCatalog& c) {
            if (auto stored = c.authorization())
                return *stored;
            c.setAuthorization(PhotoAuthorization::authorized);
            return PhotoAuthorization::authorized;
        });
    } catch (const PhotoLibraryError&) {
        // Nothing to ask on Linux; a library that can't be written fails at
        // the change, with its reason.
        return PhotoAuthorization::authorized;
    }
}

void PhotoLibrary::setAuthorizationStatus(PhotoAuthorization status)
{
    worker_->call([status](PhotoCatalog& c) {
        c.setAuthorization(status == PhotoAuthorization::notDetermined ? std::nullopt : std::optional(status));
        return 0;
    });
}

std::string PhotoLibrary::createAsset(const AssetCreationRequest& request)
{
    const auto sha256 = requestDigest(request.sha256);
    struct stat source {};
    if (::stat(request.file.c_str(), &source) != 0)
        throw PhotoLibraryError("Couldn't move the file into the photo library: " + errorText(lastError()));
    PhotoCatalog::Arrival arrival;
    arrival.sha256 = sha256;
    arrival.size = source.st_size;
    arrival.date =
        request.creationDate ? std::chrono::system_clock::to_time_t(*request.creationDate) : source.st_mtim.tv_sec;
    arrival.name = request.originalFilename;
    arrival.albumIdentifier = request.albumIdentifier;
    // Content already here: no second original. This also marks the folder
    // it goes to before the file arrives there, so that a crash before the
    // commit leaves a file the next open looks at.
    const auto place = worker_->call([&](PhotoCatalog& c) { return c.place(arrival); });
    if (place.existing)
        return *place.existing;

    const auto dir = folder_ / place.folder;
    std::error_code ec;
    const auto made = createFolders(disk_, dir, ec);
    if (ec)
        throw PhotoLibraryError("Couldn't create the photo library: " + errorText(ec));

    // The bytes reach the disk before any name in the library points at
    // them: a catalog rebuilt after a power cut takes in whatever it finds.
    if (!request.dataOnDisk)
        if (auto e = flushData(disk_, request.file))
            throw PhotoLibraryError("Couldn't move the file into the photo library: " + errorText(e));
    // An original is as readable as a file the user made, from the moment
    // it has its name (a copy gets that mode as it is made).
    giveUserFileMode(request.file);
    // Taken in on the caller's thread, so that imports move and flush their
    // files side by side.
    const auto filed = fileInto(disk_, request.file, dir, place.name, place.number);
    PhotoCatalog::tagFile(filed.path, place.identifier);
    // Undo: the caller still needs its file. A failed move back leaves the
    // only copy in the library rather than deleting it.
    const auto takeBack = [&] {
        if (filed.copied)
            ::unlink(filed.path.c_str());
        else
            (void)renameNoReplace(disk_, filed.path, request.file);
    };

    // Its name reaches the disk before the row that points at it is
    // committed; the folder's flush is shared with the other imports filing
    // now.
    if (const int e = disk_.flusher().flushFiled(dir, made)) {
        takeBack();
        throw PhotoLibraryError("Couldn't save the file in the photo library: "
                                + errorText({e, std::generic_category()}));
    }

    PhotoCatalog::NewAsset asset;
    asset.asset.localIdentifier = place.identifier;
    asset.asset.originalFilename = request.originalFilename;
    asset.asset.type = request.type;
    asset.asset.creationDate = request.creationDate;
    asset.asset.path = (fs::path(place.folder) / filed.path.filename()).generic_string();
    asset.sha256 = sha256;
    asset.size = source.st_size;
    asset.albumIdentifier = request.albumIdentifier;
    asset.replaces = place.replaces;
    PhotoCatalog::Recorded recorded;
    try {
        recorded = worker_->call([&](PhotoCatalog& c) { return c.recordAsset(asset); });
    } catch (...) {
        takeBack();
        throw;
    }
    if (!recorded.inserted) {
        // The same content was filed meanwhile by another import.
        takeBack();
        return recorded.localIdentifier;
    }
    if (filed.copied)
        ::unlink(request.file.c_str());
    return recorded.localIdentifier;
}

std::vector<PhotoAlbum> PhotoLibrary::albums(const std::string& title)
{
    return worker_->call([&](PhotoCatalog& c) { return c.albums(title); });
}

std::optional<PhotoAlbum> PhotoLibrary::album(const std::string& localIdentifier)
{
    return worker_->call([&](PhotoCatalog& c) { return c.album(localIdentifier); });
}

std::vector<std::string> PhotoLibrary::albumAssets(const std::string& albumIdentifier)
{
    return worker_->call([&](PhotoCatalog& c) { return c.albumAssets(albumIdentifier); });
}

std::string PhotoLibrary::createAlbum(const std::string& title)
{
    const PhotoAlbum album{PhotoCatalog::newAlbumIdentifier(), title};
    worker_->call([&](PhotoCatalog& c) {
        c.createAlbum(album);
        return 0;
    });
    return album.localIdentifier;
}

void PhotoLibrary::addAsset(const std::string& assetIdentifier, const std::string& albumIdentifier)
{
    worker_->call([&](PhotoCatalog& c) {
        c.addAsset(assetIdentifier, albumIdentifier);
        return 0;
    });
}

void PhotoLibrary::deleteAlbum(const std::string& localIdentifier)
{
    worker_->call([&](PhotoCatalog& c) {
        c.deleteAlbum(localIdentifier);
        return 0;
    });
}

std::vector<PhotoAsset> PhotoLibrary::assets()
{
    return worker_->call([](PhotoCatalog& c) { return c.assets(); });
}

std::vector<PhotoAlbum> PhotoLibrary::allAlbums()
{
    return worker_->call([](PhotoCatalog& c) { return c.allAlbums(); });
}

void PhotoLibrary::checkIntegrity()
{
    worker_->call([this](PhotoCatalog& c) {
        if (c.check() == PhotoCatalog::Check::damaged)
            worker_->rebuild();
        return 0;
    });
}

} // namespace tavro
