#include "PhotoLibrary.h"

#include "FileCopy.h"
#include "FolderFlusher.h"
#include "PhotoCatalog.h"
#include "StandardPaths.h"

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

constexpr const char* originalsName = "originals";

// The full check waits for this much quiet after work interrupted it, so a
// long import run never pays for checks that can't finish.
constexpr auto checkQuietPeriod = std::chrono::seconds(5);

std::string errorText(const std::error_code& ec) { return ec.message(); }

// The stored file keeps the original's extension so other programs can open it.
std::string storedName(const std::string& id, const std::string& originalFilename)
{
    std::string name = id.substr(0, id.find('/'));
    auto dot = originalFilename.rfind('.');
    if (dot != std::string::npos && dot > 0 && originalFilename.size() - dot <= 33)
        name += originalFilename.substr(dot);
    return name;
}

std::optional<Sha256Digest> digestFromHex(const std::string& hex)
{
    if (hex.empty())
        return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    Sha256Digest digest{};
    bool valid = hex.size() == 2 * digest.size();
    for (std::size_t i = 0; valid && i < digest.size(); ++i) {
        const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        valid = hi >= 0 && lo >= 0;
        digest[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    if (!valid)
        throw PhotoLibraryError("Not a content hash: \"" + hex + "\"");
    return digest;
}

} // namespace

// The one thread that owns the catalog. Callers hand it work and wait; when
// it has nothing to do it runs the catalog's full check, which new work
// interrupts.
struct PhotoLibrary::Worker {
    explicit Worker(fs::path folder) : folder_(std::move(folder)), thread_([this] { run(); }) {}

    ~Worker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (checking_)
                checking_->interrupt();
        }
        wake_.notify_one();
        thread_.join();
    }

    // Runs fn(catalog) on the worker and returns its result or rethrows.
    template <class F>
    auto call(F fn)
    {
        using Result = std::invoke_result_t<F&, PhotoCatalog&>;
        // Shared: the worker may still be leaving the task when the caller
        // has its result.
        auto task = std::make_shared<std::packaged_task<Result()>>([this, &fn]() -> Result {
            try {
                return fn(catalog());
            } catch (const SqliteError& e) {
                throw PhotoLibraryError(std::string("The photo library's catalog failed: ") + e.what());
            }
        });
        auto result = task->get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back([task] { (*task)(); });
            if (checking_)
                checking_->interrupt();
        }
        wake_.notify_one();
        return result.get();
    }

    // Worker thread only: the damaged catalog goes aside and a new one is
    // built from the originals.
    void rebuild()
    {
        catalog_.reset();
        try {
            PhotoCatalog::moveAside(folder_);
            openCatalog();
        } catch (const std::exception&) {
            // The next call tries again, and reports why it can't.
        }
    }

private:
    PhotoCatalog& catalog()
    {
        if (!catalog_)
            openCatalog();
        return *catalog_;
    }

    void openCatalog()
    {
        catalog_.emplace(folder_);
        std::lock_guard lock(mutex_);
        checkDue_ = true;
        checkAt_ = Clock::now();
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
                    checkAt_ = Clock::now();
                }
                continue;
            }
            if (stopping_)
                break;
            if (checkDue_ && catalog_ && Clock::now() >= checkAt_) {
                checking_ = &*catalog_;
                lock.unlock();
                auto result = PhotoCatalog::Check::sound;
                try {
                    result = catalog_->check();
                } catch (const std::exception&) {
                    // Can't be checked now; the changes report their own errors.
                }
                lock.lock();
                checking_ = nullptr;
                if (result == PhotoCatalog::Check::interrupted) {
                    checkAt_ = Clock::now() + checkQuietPeriod;
                    continue;
                }
                checkDue_ = false;
                if (result == PhotoCatalog::Check::damaged) {
                    lock.unlock();
                    rebuild();
                    lock.lock();
                }
                continue;
            }
            if (checkDue_ && catalog_)
                wake_.wait_until(lock, checkAt_);
            else
                wake_.wait(lock);
        }
        lock.unlock();
        catalog_.reset();
    }

    fs::path folder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    bool checkDue_ = false;
    Clock::time_point checkAt_;
    PhotoCatalog* checking_ = nullptr; // set while the full check runs
    std::optional<PhotoCatalog> catalog_; // worker thread only
    std::thread thread_;
};

std::string_view rawValue(PhotoAuthorization status)
{
    switch (status) {
    case PhotoAuthorization::notDetermined: return "notDetermined";
    case PhotoAuthorization::restricted: return "restricted";
    case PhotoAuthorization::denied: return "denied";
    case PhotoAuthorization::authorized: return "authorized";
    case PhotoAuthorization::limited: return "limited";
    }
    return "notDetermined";
}

std::string_view rawValue(PhotoResourceType type)
{
    return type == PhotoResourceType::video ? "video" : "photo";
}

PhotoLibrary::PhotoLibrary(std::filesystem::path folder)
    : folder_(std::move(folder)), worker_(std::make_unique<Worker>(folder_))
{
}

PhotoLibrary::~PhotoLibrary() = default;

std::filesystem::path PhotoLibrary::standardFolder() { return picturesFolder() / "Photos Library"; }

std::shared_ptr<PhotoLibrary> PhotoLibrary::standard()
{
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::weak_ptr<PhotoLibrary>> libraries;
    const auto folder = standardFolder();
    std::lock_guard lock(mutex);
    auto& slot = libraries[folder];
    if (auto existing = slot.lock())
        return existing;
    auto library = std::make_shared<PhotoLibrary>(folder);
    slot = library;
    return library;
}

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
    const auto sha256 = digestFromHex(request.sha256);
    // Content already here: no second original. This also opens the catalog
    // before the file arrives in originals/, where a catalog built afresh
    // would find it.
    if (auto existing = worker_->call([&](PhotoCatalog& c) {
            return sha256 ? c.existingAsset(*sha256, request.albumIdentifier) : std::nullopt;
        }))
        return *existing;

    const auto originals = folder_ / originalsName;
    std::error_code ec;
    const auto made = createFolders(originals, ec);
    if (ec)
        throw PhotoLibraryError("Couldn't create the photo library: " + errorText(ec));

    PhotoCatalog::NewAsset asset;
    asset.asset.localIdentifier = PhotoCatalog::newAssetIdentifier();
    asset.asset.originalFilename = request.originalFilename;
    asset.asset.type = request.type;
    asset.asset.creationDate = request.creationDate;
    const std::string stored = storedName(asset.asset.localIdentifier, request.originalFilename);
    asset.asset.path = std::string(originalsName) + "/" + stored;
    asset.sha256 = sha256;
    asset.albumIdentifier = request.albumIdentifier;
    const auto dest = originals / stored;

    // The bytes reach the disk before any name in originals/ points at them:
    // a catalog rebuilt after a power cut takes in whatever it finds there.
    if (!request.dataOnDisk)
        if (auto e = flushData(request.file))
            throw PhotoLibraryError("Couldn't move the file into the photo library: " + errorText(e));
    // Take the file in, on the caller's thread so that imports move and
    // flush their files side by side: a rename on the same file system;
    // across file systems a flushed copy, and the source goes only once the
    // catalog holds the asset.
    bool copied = false;
    if (auto e = renameNoReplace(request.file, dest)) {
        if (e.value() != EXDEV)
            throw PhotoLibraryError("Couldn't move the file into the photo library: " + errorText(e));
        // Unnamed until complete, so a crash mid-copy leaves nothing in originals/.
        auto copy = PendingCopy::make(request.file, originals, Flush::toDisk, ec);
        if (ec)
            throw PhotoLibraryError("Couldn't copy the file into the photo library: " + errorText(ec));
        struct stat st {};
        if (::stat(request.file.c_str(), &st) == 0) {
            const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            ::futimens(copy.fd(), times);
        }
        if (auto e2 = copy.link(dest))
            throw PhotoLibraryError("Couldn't copy the file into the photo library: " + errorText(e2));
        copied = true;
    }
    giveUserFileMode(dest);
    // Undo: the caller still needs its file. A failed move back leaves the
    // only copy in originals rather than deleting it.
    const auto takeBack = [&] {
        if (copied)
            ::unlink(dest.c_str());
        else
            (void)renameNoReplace(dest, request.file);
    };

    // Its name in originals/ reaches the disk before the row that points at
    // it is committed; the folder's flush is shared with the other imports
    // filing now.
    if (const int e = FolderFlusher::shared().flushFiled(originals, made)) {
        takeBack();
        throw PhotoLibraryError("Couldn't save the file in the photo library: "
                                + errorText({e, std::generic_category()}));
    }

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
    if (copied)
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
