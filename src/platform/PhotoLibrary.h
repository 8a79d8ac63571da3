#pragma once
// A small photo library of our own: Linux has no system one. It lives in
// "Photos Library" in the user's Pictures folder, with the files under
// "originals/" and a catalog "library.json" (authorization status, assets,
// albums) that is rewritten atomically after each change's files are in
// place. Every operation is serialised by one lock and may be called from
// any thread; a change that fails leaves its source file where it was and
// the catalog as it was.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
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
    std::string path; // relative to the library folder: "originals/..."
};

struct PhotoAlbum {
    std::string localIdentifier;
    std::string title;
    std::vector<std::string> assetIdentifiers; // in the order they were added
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
};

class PhotoLibrary {
public:
    explicit PhotoLibrary(std::filesystem::path folder);
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    // The library in the user's Pictures folder; one instance per folder, so
    // every importer's changes go through the same lock.
    static std::shared_ptr<PhotoLibrary> standard();
    // picturesFolder() / "Photos Library".
    static std::filesystem::path standardFolder();

    const std::filesystem::path& folder() const { return folder_; }

    PhotoAuthorization authorizationStatus();
    // When not determined, grants "authorized" (nothing to ask on Linux) and
    // stores it; otherwise returns the stored status.
    PhotoAuthorization requestAuthorization();
    // Stores a status (tests, and a future settings switch).
    void setAuthorizationStatus(PhotoAuthorization status);

    // One change: moves the file in and records the asset (and its album
    // membership). Returns the asset's local identifier. Throws
    // PhotoLibraryError; then the file and the catalog are untouched.
    std::string createAsset(const AssetCreationRequest& request);

    // Regular albums with exactly this title (case-sensitive), in library order.
    std::vector<PhotoAlbum> albums(const std::string& title);
    std::optional<PhotoAlbum> album(const std::string& localIdentifier);
    // One change: a new empty album. Returns its local identifier.
    std::string createAlbum(const std::string& title);
    // One change; throws PhotoLibraryError when either is unknown.
    void addAsset(const std::string& assetIdentifier, const std::string& albumIdentifier);
    // One change, as when the user deletes an album.
    void deleteAlbum(const std::string& localIdentifier);

    std::vector<PhotoAsset> assets();
    std::vector<PhotoAlbum> allAlbums();

private:
    struct Catalog {
        std::optional<PhotoAuthorization> authorization;
        std::vector<PhotoAsset> assets;
        std::vector<PhotoAlbum> albums;
    };

    // Loads the catalog on first use; throws PhotoLibraryError when the file
    // exists but cannot be read (never replaced by an empty one).
    Catalog& catalogLocked();
    void saveLocked(const Catalog& catalog);

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::optional<Catalog> catalog_;
};

std::string_view rawValue(PhotoAuthorization status);
std::string_view rawValue(PhotoResourceType type);

} // namespace tavro
