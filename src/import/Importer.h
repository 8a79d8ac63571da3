#pragma once
// Files one received or downloaded media file into the photo library and/or
// the destination folder tree, as the import settings say. The file is moved
// into "Staging/<hash>" first, so the caller's file is consumed whenever the
// import gets that far; Photos failures fall back to the folder.

#include "AlbumStore.h"
#include "FolderWriter.h"
#include "ImportError.h"
#include "IncomingMeta.h"
#include "state/ImportSettings.h"
#include "state/Records.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavro {

class PhotoLibrary;
class SupportFolders;

// What one import saved.
struct ImportResult {
    std::optional<std::string> photosID; // the library asset's local identifier
    std::optional<std::string> filePath; // absolute path in the folder tree
    // Set only when Photos was wanted, failed, and the folder copy exists:
    // the Photos error followed by " Saved to the folder instead."
    std::optional<std::string> note;
};

// The index entry of a file just filed; receivedAt is the caller's to set.
inline ReceivedAsset receivedAsset(const IncomingMeta& meta, const std::string& deviceID, const ImportResult& result)
{
    ReceivedAsset asset;
    asset.hash = meta.hash;
    asset.size = meta.size;
    asset.name = meta.name;
    asset.kind = meta.kind;
    asset.deviceID = deviceID;
    asset.takenAt = meta.taken;
    asset.photosID = result.photosID;
    asset.filePath = result.filePath;
    return asset;
}

class Importer {
public:
    // Files into the user's photo library (the one in the Pictures folder),
    // through a disk of its own: for tests and tools; the app hands every
    // importer its one library.
    Importer();
    // Files into library, and into folders through the library's disk;
    // stages in folders, which use that disk too (nullptr: the current
    // home's).
    explicit Importer(std::shared_ptr<PhotoLibrary> library, std::shared_ptr<SupportFolders> folders = nullptr);
    ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    // Blocking: call it on a worker thread, never the main thread. Several
    // calls may run at once. Returns once whatever it filed is on the disk
    // (bytes, name, new folders), so the phone may be told at once. Throws
    // only when nothing was saved: a std::system_error of the staging steps,
    // the folder writer's std::system_error, or ImportError::nothingSaved.
    ImportResult importFile(const std::filesystem::path& file, const IncomingMeta& meta, const PairedDevice& device,
                            const ImportSettings& settings);

    // Throws ImportError::photosNotAuthorized unless the library allows
    // writing (asking first when nobody has decided yet).
    void ensurePhotosAccess();
    // Moves file into the library, in album when given. Returns the new
    // asset's local identifier, or the existing one's when the library holds
    // this content already. Throws ImportError.
    std::optional<std::string> saveToPhotos(const std::filesystem::path& file, const IncomingMeta& meta,
                                            const std::optional<std::string>& album);

    // The album title for settings and device, or none for album mode none.
    static std::optional<std::string> albumTitle(const ImportSettings& settings, const PairedDevice& device);

    AlbumStore& albums();
    FolderWriter& folder();
    PhotoLibrary& library();
    // The library's: where received files are written and flushed too.
    Disk& disk();
    // Where files are staged, and received before they are filed.
    SupportFolders& folders();

private:
    struct Parts;
    std::shared_ptr<Parts> parts_;
};

} // namespace tavro
