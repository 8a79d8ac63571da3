#pragma once
// A small photo library of our own: Linux has no system one. It lives in
// "Photos Library" in the user's Pictures folder, laid out as a person looks
// for photos: each original under its own name in a folder of its date
// ("2026/03/IMG_1234.jpg"), each album a folder "Albums/<title>/" of links
// to its originals, and the SQLite catalog "library.sqlite" (authorization
// status, assets with their content hashes, albums) that the folders follow.
// The catalog is owned by one worker thread per library; every operation
// may be called from any thread and waits for the worker. A change that
// fails leaves its source file where it was and the catalog as it was; a
// change that succeeded survives a power cut.

#include "Disk.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

enum class PhotoAuthorization { notDetermined, restricted, denied, authorized, limited };

enum class PhotoResourceType { photo, video };

// A failed change; what() is the user-readable reason.
class PhotoLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PhotoAsset {
    std::string localIdentifier;
    std::string originalFilename;
    PhotoResourceType type = PhotoResourceType::photo;
    std::optional<std::chrono::system_clock::time_point> creationDate;
    std::string path; // relative to the library folder: "2026/03/IMG_1234.jpg"
};

struct PhotoAlbum {
    std::string localIdentifier;
    std::string title;
};

// What one asset creation takes: the file is moved into the library.
struct AssetCreationRequest {
    std::filesystem::path file;
    std::string originalFilename;
    PhotoResourceType type = PhotoResourceType::photo;
    std::optional<std::chrono::system_clock::time_point> creationDate;
    // Album to add the new asset to in the same change; an album that no
    // longer exists is skipped without an error.
    std::optional<std::string> albumIdentifier;
    // The file's SHA-256 in hex, when known: content the library already
    // holds is never stored twice.
    std::string sha256;
    // The file's bytes are already on the disk: they are not flushed again.
    bool dataOnDisk = false;
};

class PhotoLibrary {
public:
    // Nothing is read or created until the first operation. Files and
    // flushes through disk, which must outlive it. One instance per folder
    // (the wiring makes the user's and hands it on), so that every
    // importer's changes go through the same worker.
    PhotoLibrary(std::filesystem::path folder, Disk& disk);
    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    // The user's library: picturesFolder() / "Photos Library".
    static std::filesystem::path standardFolder();

    const std::filesystem::path& folder() const { return folder_; }
    Disk& disk() const { return disk_; }

    using LogFn = std::function<void(std::string_view)>;
    // Where every library tells what it had to repair (a damaged catalog set
    // aside and rebuilt, an older layout carried over, what a crash left
    // behind): the app's log. Unset, nothing is told. Any thread.
    static void setLog(LogFn info, LogFn error);

    PhotoAuthorization authorizationStatus();
    // When not determined, grants "authorized" (nothing to ask on Linux) and
    // stores it; otherwise returns the stored status.
    PhotoAuthorization requestAuthorization();
    // Stores a status (tests, and a future settings switch).
    void setAuthorizationStatus(PhotoAuthorization status);

    // One change: moves the file in, under its original name (numbered on a
    // clash) in the folder of its creation date (else of its modification
    // time), and records the asset (and its album membership). Returns the
    // asset's local identifier. When the library already holds an asset with
    // request.sha256, no second one is made: the file is left where it is,
    // the existing asset is added to the album (if not in it yet) and its
    // identifier returned; unless that asset's file is gone, when the new
    // file takes its place (same identifier, same albums). Throws
    // PhotoLibraryError; then the file and the catalog are untouched.
    std::string createAsset(const AssetCreationRequest& request);

    // Regular albums with exactly this title (case-sensitive), in creation order.
    std::vector<PhotoAlbum> albums(const std::string& title);
    std::optional<PhotoAlbum> album(const std::string& localIdentifier);
    // The album's assets in the order they were added (empty when unknown).
    std::vector<std::string> albumAssets(const std::string& albumIdentifier);
    // One change: a new empty album. Returns its local identifier.
    std::string createAlbum(const std::string& title);
    // One change; throws PhotoLibraryError when either is unknown. Adding an
    // asset that is already in the album changes nothing.
    void addAsset(const std::string& assetIdentifier, const std::string& albumIdentifier);
    // One change, as when the user deletes an album.
    void deleteAlbum(const std::string& localIdentifier);

    std::vector<PhotoAsset> assets();
    std::vector<PhotoAlbum> allAlbums();

    // The full check of the catalog, which otherwise runs whenever the
    // library is idle: a damaged catalog is moved aside and rebuilt from the
    // library's folders.
    void checkIntegrity();

    // Closes the catalog, leaving nothing for the next open to repair (no
    // journal files either); the next operation opens it again. Call it
    // when no change is under way, as the app quits.
    void close();

private:
    struct Worker;
    std::filesystem::path folder_;
    Disk& disk_;
    std::unique_ptr<Worker> worker_;
};

std::string_view rawValue(PhotoAuthorization status);
std::string_view rawValue(PhotoResourceType type);

} // namespace tavro
