#pragma once
// The photo library's catalog: the SQLite database "library.sqlite" in the
// library folder, in WAL mode with every commit flushed to disk, and the
// folders it keeps in step with the database, laid out for people:
//
//   <year>/<month>/<name>     each original under its own name, numbered on a
//                             clash ("IMG_1 2.jpg"), in the folder of its date
//   Albums/<title>/<name>     one folder per album: relative symbolic links
//                             to its originals
//
// The database is the truth; the folders can always be made from it again.
// Opening it
// - carries an older library over once: an earlier version's "library.json",
//   and originals/<UUID>.<ext> moved into the folders by date, each move
//   journalled in the database first, so a crash can neither lose nor double
//   a file;
// - sets a damaged database aside and builds a new one from the folders,
//   identifiers taken from each file's "user.tavro.id" attribute where the
//   file system keeps it; the content hashes are then taken afresh, by
//   hashUnhashed() and by place() for the candidates of a file's size;
// - settles the folders that the last run left unsettled by not closing: a
//   file that no row names (a crash between naming and committing) is
//   entered, or removed when it is a copy of content already held; album
//   links are made to match the database.
// A folder is marked unsettled in the database before anything is named in
// it, and the mark goes at a clean close (the destructor), so a clean start
// looks at no folder at all.
//
// Not thread-safe: one thread (the library's worker) owns it. Only
// interrupt() may be called from another thread. Failures of the database
// are thrown as SqliteError.

#include "PhotoLibrary.h"
#include "Sha256.h"
#include "SqliteDatabase.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavro {

struct JsonPhotoCatalog;

class PhotoCatalog {
public:
    // Throws PhotoLibraryError or SqliteError when the catalog can't be
    // opened or created.
    // Files and flushes through disk, which must outlive it.
    PhotoCatalog(std::filesystem::path folder, Disk& disk);
    // A clean close: the album folders written to the disk, nothing left
    // for the next open to settle.
    ~PhotoCatalog();
    PhotoCatalog(const PhotoCatalog&) = delete;
    PhotoCatalog& operator=(const PhotoCatalog&) = delete;

    static constexpr const char* fileName = "library.sqlite";
    static constexpr const char* albumsFolder = "Albums";

    static std::string newAssetIdentifier();
    static std::string newAlbumIdentifier();

    // What opening did besides opening, for the library's log.
    struct OpenReport {
        std::string setAside; // the damaged database's new name, when one was set aside
        std::size_t recoveredAssets = 0;
        std::size_t recoveredAlbums = 0;
        std::size_t moved = 0;         // originals carried into the folders by date
        std::size_t entered = 0;       // files no row named, now assets
        std::size_t removedCopies = 0; // files no row named, copies of content held
    };
    const OpenReport& report() const { return report_; }

    std::optional<PhotoAuthorization> authorization();
    void setAuthorization(std::optional<PhotoAuthorization> status);

    // A file about to be taken in.
    struct Arrival {
        std::optional<Sha256Digest> sha256;
        std::int64_t size = 0;
        std::time_t date = 0; // names its folder
        std::string name;     // the original file name
        std::optional<std::string> albumIdentifier;
    };
    struct Placement {
        // The content is here, its file too: it joined the album, and there
        // is nothing to file.
        std::optional<std::string> existing;
        // Else where to file it: folder relative to the library ("2026/03"),
        // the name and the number of its variant to try first (1: the name
        // itself; past the names other assets hold, their files there or
        // not), and the identifier of the new asset, or of the asset whose
        // missing file it replaces.
        std::string folder;
        std::string name;
        int number = 1;
        std::string identifier;
        bool replaces = false;
    };
    // Looks the content up (hashing the not yet hashed assets of its size
    // first) and, unless it is here, marks the folder it goes to unsettled.
    Placement place(const Arrival& arrival);

    struct NewAsset {
        PhotoAsset asset; // asset.path: where it was filed, relative to the library
        std::optional<Sha256Digest> sha256;
        std::int64_t size = 0;
        std::optional<std::string> albumIdentifier;
        bool replaces = false; // takes the place of asset.localIdentifier's missing file
    };
    struct Recorded {
        std::string localIdentifier;
        // false: this content was filed meanwhile, or the missing file was
        // replaced meanwhile; the new file is not needed.
        bool inserted = false;
    };
    // One transaction: the asset and its album membership (or the existing
    // asset of this content joins the album); then the album's link.
    Recorded recordAsset(const NewAsset& asset);

    std::vector<PhotoAlbum> albums(const std::string& title);
    std::optional<PhotoAlbum> album(const std::string& localIdentifier);
    std::vector<std::string> albumAssets(const std::string& albumIdentifier);
    // Also makes its folder under Albums/.
    void createAlbum(const PhotoAlbum& album);
    void addAsset(const std::string& assetIdentifier, const std::string& albumIdentifier);
    // Also removes its folder's links, and the folder when nothing else is in it.
    void deleteAlbum(const std::string& localIdentifier);
    std::vector<PhotoAsset> assets();
    std::vector<PhotoAlbum> allAlbums();
    // The album's folder, relative to the library ("Albums/Trip").
    std::optional<std::string> albumFolder(const std::string& localIdentifier);

    // Takes the hashes of a few assets entered without one (after a
    // rebuild), in one commit. Returns whether any may be left. Gives way as
    // soon as stop turns true.
    bool hashUnhashed(const std::atomic<bool>& stop);
    bool hasUnhashed();

    using Check = SqliteDatabase::Check;
    // The database's full structural check; reads all of it.
    Check check();
    // Stops a running check() (or any statement) early; any thread.
    void interrupt();
    // Whether a statement has reported a damaged database since opening or
    // the last check().
    bool damageSeen() const;

    // Renames the database (with its journal) aside as damaged and returns
    // the new name. Call only with no catalog of this folder open.
    static std::string moveAside(const std::filesystem::path& folder);

    // Keeps the asset's identifier with its file, for a rebuild; nothing
    // happens where the file system keeps no extended attributes.
    static void tagFile(const std::filesystem::path& file, const std::string& identifier);

private:
    struct Held {
        long long row;
        std::string identifier;
        std::string file;
        std::optional<std::int64_t> size;
    };
    struct Owner {
        long long row;
        std::string identifier;
        bool unhashed;
    };
    // The asset whose file is at this path in the catalog.
    std::optional<Owner> fileOwner(const std::string& file);
    // A membership just added: its link is made once it is committed.
    struct Joined {
        std::string albumFolder;
        std::string file;
    };

    void open();
    void initialise();
    void upgradeToFolders();
    void migrate(const JsonPhotoCatalog& old);
    void verifySchema();

    // Rebuilt from the folders, inside initialise's transaction.
    void enterFromDisk();
    bool enterFile(const std::string& file, std::int64_t size, std::time_t modified,
                   const std::optional<Sha256Digest>& sha256, bool legacy);
    bool insertAsset(const PhotoAsset& asset, const std::optional<Sha256Digest>& sha256,
                     std::optional<std::int64_t> size, bool unhashed);
    std::string insertAlbum(const std::string& identifier, const std::string& title,
                            std::optional<std::string> folder = std::nullopt);

    // Settling at open.
    void settle();
    void moveLegacyOriginals();
    void settleMoves();
    void settleOriginals(const std::string& folder);
    void settleAlbum(const std::string& albumFolder);

    // Inside a transaction: names the catalog doesn't know of may appear
    // in folder until the next clean close.
    void markUnsettled(const std::string& folder);
    // In a transaction of its own, once per folder and process.
    void ensureUnsettled(const std::string& folder);
    // A transaction, and its commit, after which its marks count as made.
    SqliteDatabase::Transaction begin();
    void commit(SqliteDatabase::Transaction& t);

    std::optional<long long> row(const char* sql, const std::string& key);
    std::optional<long long> assetRow(const std::string& identifier);
    std::optional<long long> albumRow(const std::string& identifier);
    std::optional<Held> assetWithContent(const Sha256Digest& sha256);
    // The asset holding this content, also among those not hashed yet.
    std::optional<Held> holderOf(const Sha256Digest& sha256, std::int64_t size);
    void storeHash(long long row, const std::optional<Sha256Digest>& sha256);
    std::optional<Joined> join(long long asset, const std::string& file,
                               const std::optional<std::string>& albumIdentifier);
    void link(const Joined& joined);
    // Whether the file is there, and of its size when that is known (a file
    // put in its place by someone else doesn't count).
    bool present(const std::string& file, std::optional<std::int64_t> size) const;

    std::filesystem::path folder_;
    Disk& disk_;
    std::optional<SqliteDatabase> db_;
    OpenReport report_;
    std::set<std::string> marked_;     // unsettled marks committed by this process
    std::vector<std::string> marking_; // made in the open transaction
};

} // namespace tavro
