#include "Importer.h"

#include "platform/FileCopy.h"
#include "platform/PhotoLibrary.h"
#include "platform/SafeName.h"
#include "platform/Sha256.h"
#include "platform/StepTimes.h"
#include "platform/Utf8.h"
#include "state/SupportFolder.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace tavro {
namespace {

constexpr const char* defaultAlbumTitle = "Android Camera";

QString tr(const char* text) { return QCoreApplication::translate("Importer", text); }

std::string fallbackNote(const std::string& photosError)
{
    return tr("%1 Saved to the folder instead.").arg(QString::fromStdString(photosError)).toStdString();
}

// The hash names what is deleted in the staging folder: it must be exactly
// a SHA-256 in hex, never a path of any other shape.
std::string stagedName(const std::string& hash)
{
    std::string name = lowerASCII(hash);
    if (!isHashText(name))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "Not a content hash: \"" + hash + "\"");
    return name;
}

// Deleting a large file takes a while (its blocks are freed); nobody needs
// to wait for that.
QThreadPool& removalPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    (void)configured;
    return pool;
}

constexpr const char* removingPrefix = ".removing-";

// Removes a staged file, or a folder an older version staged in, at once as
// far as anyone can see: a file or an empty folder is removed, a folder that
// still holds a file is renamed aside and deleted behind the scenes.
void removeStaged(const std::filesystem::path& dir)
{
    // Looked at before anything is removed: every removal locks the whole
    // staging folder, which all imports share, and mostly there is nothing
    // to remove, before the import and after it.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return;
    if ((S_ISDIR(st.st_mode) ? ::rmdir(dir.c_str()) : ::unlink(dir.c_str())) == 0 || errno == ENOENT)
        return;
    std::error_code ec;
    static std::atomic<unsigned> counter = 0;
    const auto aside = dir.parent_path()
        / (removingPrefix + dir.filename().string() + "-" + std::to_string(::getpid()) + "-"
           + std::to_string(counter++));
    std::filesystem::rename(dir, aside, ec);
    if (ec) {
        std::filesystem::remove_all(dir, ec);
        return;
    }
    removalPool().start([aside] {
        std::error_code ignored;
        std::filesystem::remove_all(aside, ignored);
    });
}

} // namespace

struct Importer::Parts {
    std::shared_ptr<Disk> ownDisk; // the default importer's; before the library that uses it
    std::shared_ptr<PhotoLibrary> library;
    std::shared_ptr<SupportFolders> support; // after the library, whose disk it uses
    AlbumStore albums;
    FolderWriter folder;

    Parts(std::shared_ptr<PhotoLibrary> lib, std::shared_ptr<SupportFolders> folders)
        : library(lib), support(folders ? std::move(folders) : std::make_shared<SupportFolders>(lib->disk())),
          albums(lib), folder(lib->disk())
    {
    }
    explicit Parts(std::shared_ptr<Disk> disk)
        : Parts(std::make_shared<PhotoLibrary>(PhotoLibrary::standardFolder(), *disk), nullptr)
    {
        ownDisk = std::move(disk);
    }

    void ensurePhotosAccess()
    {
        auto status = library->authorizationStatus();
        if (status == PhotoAuthorization::notDetermined)
            status = library->requestAuthorization();
        if (status != PhotoAuthorization::authorized && status != PhotoAuthorization::limited)
            throw ImportError::photosNotAuthorized();
    }

    std::optional<std::string> saveToPhotos(const std::filesystem::path& file, const IncomingMeta& meta,
                                            const std::optional<std::string>& album)
    {
        ensurePhotosAccess();
        AssetCreationRequest request;
        if (album)
            request.albumIdentifier = albums.album(*album);
        request.file = file;
        request.originalFilename = safeFileName(meta.name);
        request.type = meta.kind == AssetKind::video ? PhotoResourceType::video : PhotoResourceType::photo;
        request.creationDate = systemTime(meta.taken); // none for a date the library cannot hold
        request.sha256 = meta.hash;
        request.dataOnDisk = meta.onDisk;
        try {
            return library->createAsset(request);
        } catch (const PhotoLibraryError& e) {
            throw ImportError::photosFailed(e.what());
        }
    }

    ImportResult importFile(const std::filesystem::path& file, const IncomingMeta& meta, const PairedDevice& device,
                            const ImportSettings& settings)
    {
        steps::Step whole("import");
        // Staging: the caller's file becomes ours before anything else. It is
        // staged as "Staging/<hash>" itself rather than in a folder of that
        // name: a folder made and removed for every file costs an inode and a
        // block in the folder all imports share, each change waiting its turn
        // in the journal behind the other imports' flushes.
        steps::Step staging("import.stage");
        const auto staged = support->stagingDirectory() / stagedName(meta.hash);
        removeStaged(staged); // left over from an earlier run
        staging.end();
        const std::string name = safeFileName(meta.name);
        if (auto e = moveFile(library->disk(), file, staged))
            throw std::system_error(e, "Couldn't move " + name + " into the staging folder");
        struct RemoveWhenDone {
            const std::filesystem::path& staged;
            ~RemoveWhenDone()
            {
                steps::Step unstaging("import.unstage");
                removeStaged(staged);
            }
        } cleanup{staged};
        steps::Step dating("import.dates");
        applyFileDates(staged, meta);
        dating.end();

        const auto album = Importer::albumTitle(settings, device);
        // Where the folder is the file's only place the staged file itself
        // goes there (one write per byte); with both, Photos takes it after
        // the folder got a copy.
        const auto toFolder = [&](FolderWriter::Filing filing) {
            steps::Step writing("folder.write");
            return folder.write(staged, meta, device, settings.folder, filing).string();
        };

        switch (settings.destinationFor(meta.kind)) {
        case Destination::photos:
            try {
                return {saveToPhotos(staged, meta, album), std::nullopt, std::nullopt};
            } catch (const std::exception& e1) {
                const std::string photosError = e1.what();
                try {
                    auto path = toFolder(FolderWriter::Filing::move);
                    return {std::nullopt, path, fallbackNote(photosError)};
                } catch (const std::exception& e2) {
                    throw ImportError::nothingSaved(
                        tr("%1 Saving to the folder also failed: %2")
                            .arg(QString::fromStdString(photosError), QString::fromStdString(e2.what()))
                            .toStdString());
                }
            }
        case Destination::folder:
            return {std::nullopt, toFolder(FolderWriter::Filing::move), std::nullopt};
        case Destination::both: {
            auto path = toFolder(FolderWriter::Filing::copy); // Photos is not tried when this fails
            try {
                return {saveToPhotos(staged, meta, album), path, std::nullopt};
            } catch (const std::exception& e1) {
                return {std::nullopt, path, fallbackNote(e1.what())};
            }
        }
        }
        return {};
    }
};

Importer::Importer() : parts_(std::make_shared<Parts>(std::make_shared<Disk>())) {}

// Folders a crashed process set aside are swept with the rest of Staging at
// the app's start.
Importer::Importer(std::shared_ptr<PhotoLibrary> library, std::shared_ptr<SupportFolders> folders)
    : parts_(std::make_shared<Parts>(std::move(library), std::move(folders)))
{
}

Importer::~Importer() = default;

ImportResult Importer::importFile(const std::filesystem::path& file, const IncomingMeta& meta,
                                  const PairedDevice& device, const ImportSettings& settings)
{
    return parts_->importFile(file, meta, device, settings);
}

void Importer::ensurePhotosAccess() { parts_->ensurePhotosAccess(); }

std::optional<std::string> Importer::saveToPhotos(const std::filesystem::path& file, const IncomingMeta& meta,
                                                  const std::optional<std::string>& album)
{
    return parts_->saveToPhotos(file, meta, album);
}

std::optional<std::string> Importer::albumTitle(const ImportSettings& settings, const PairedDevice& device)
{
    switch (settings.albumMode) {
    case AlbumMode::none:
        return std::nullopt;
    case AlbumMode::single:
        return settings.albumName.empty() ? std::string(defaultAlbumTitle) : settings.albumName;
    case AlbumMode::perDevice:
        return device.name;
    }
    return std::nullopt;
}

AlbumStore& Importer::albums() { return parts_->albums; }
FolderWriter& Importer::folder() { return parts_->folder; }
PhotoLibrary& Importer::library() { return *parts_->library; }
Disk& Importer::disk() { return parts_->library->disk(); }
SupportFolders& Importer::folders() { return *parts_->support; }

} // namespace tavro
