#pragma once
// The photo library's catalog: the SQLite database "library.sqlite" in the
// library folder, in WAL mode with every commit flushed to disk. Opening it
// carries an earlier version's "library.json" over once, and sets aside an
// unreadable JSON catalog or a damaged database, entering what originals/
// holds instead, so no filed photo drops out of the catalog.
//
// Not thread-safe: one thread (the library's worker) owns it. Only
// interrupt() may be called from another thread. Failures of the database
// are thrown as SqliteError.

#include "PhotoLibrary.h"
#include "Sha256.h"
#include "SqliteDatabase.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

struct JsonPhotoCatalog;

class PhotoCatalog {
public:
    // Throws PhotoLibraryError or SqliteError when the catalog can't be
    // opened or created.
    explicit PhotoCatalog(std::filesystem::path folder);
    ~PhotoCatalog();
    PhotoCatalog(const PhotoCatalog&) = delete;
    PhotoCatalog& operator=(const PhotoCatalog&) = delete;

    static constexpr const char* fileName = "library.sqlite";

    static std::string newAssetIdentifier();
    static std::string newAlbumIdentifier();

    std::optional<PhotoAuthorization> authorization();
    void setAuthorization(std::optional<PhotoAuthorization> status);

    struct NewAsset {
        PhotoAsset asset; // asset.path is "originals/<name>"
        std::optional<Sha256Digest> sha256;
        std::optional<std::string> albumIdentifier;
    };
    struct Recorded {
        std::string localIdentifier;
        bool inserted = false; // false: an asset of this content was there already
    };
    // One transaction: the asset and its album membership; or, when an asset
    // of the same content exists, that one joins the album instead.
    Recorded recordAsset(const NewAsset& asset);
    // The asset holding this content, if any; joins the album in the same
    // transaction when given and not in it yet.
    std::optional<std::string> existingAsset(const Sha256Digest& sha256,
                                             const std::optional<std::string>& albumIdentifier);

    std::vector<PhotoAlbum> albums(const std::string& title);
    std::optional<PhotoAlbum> album(const std::string& localIdentifier);
    std::vector<std::string> albumAssets(const std::string& albumIdentifier);
    void createAlbum(const PhotoAlbum& album);
    void addAsset(const std::string& assetIdentifier, const std::string& albumIdentifier);
    void deleteAlbum(const std::string& localIdentifier);
    std::vector<PhotoAsset> assets();
    std::vector<PhotoAlbum> allAlbums();

    using Check = SqliteDatabase::Check;
    // The database's full structural check; reads all of it.
    Check check();
    // Stops a running check() (or any statement) early; any thread.
    void interrupt();
    // Whether a statement has reported a damaged database since opening or
    // the last check().
    bool damageSeen() const;

    // Renames the database (with its journal) aside as damaged. Call only
    // with no catalog of this folder open.
    static void moveAside(const std::filesystem::path& folder);

private:
    void open();
    void initialise();
    void migrate(const JsonPhotoCatalog& old);
    void enterOriginals();
    // Migrated or rebuilt: false when the identifier is taken.
    bool enterAsset(const PhotoAsset& asset);
    void verifySchema();
    // The rowid the query gives for an identifier.
    std::optional<long long> row(const char* sql, const std::string& identifier);
    std::optional<long long> assetRow(const std::string& identifier);
    std::optional<long long> albumRow(const std::string& identifier);
    std::optional<std::pair<long long, std::string>> assetWithContent(const Sha256Digest& sha256);
    void join(long long asset, const std::optional<std::string>& albumIdentifier);

    std::filesystem::path folder_;
    std::optional<SqliteDatabase> db_;
};

} // namespace tavro
