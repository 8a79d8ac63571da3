#include "PhotoCatalog.h"

#include "CopyRecords.h"
#include "FileCopy.h"
#include "JsonPhotoCatalog.h"
#include "SafeName.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;

constexpr long long schemaVersion = 2;
constexpr const char* jsonName = "library.json";
// Where earlier versions kept every original, as "<UUID>.<ext>".
constexpr const char* legacyName = "originals";
constexpr const char* idAttribute = "user.tavro.id";
constexpr const char* titleAttribute = "user.tavro.title";
constexpr const char* assetSuffix = "/L0/001";
constexpr const char* albumSuffix = "/L0/040";
// Originals moved per journal entry: two commits and the folders' flushes each.
constexpr int movesPerBatch = 256;
// Hashes taken per commit when the library is idle.
constexpr int hashesPerCommit = 32;

// The first version's tables. Rows are found by identifier, assets also by
// content; album titles are looked up exactly (binary collation), first
// created first. Membership keeps the order of joining in its rowid.
constexpr const char* schemaV1 = R"(
CREATE TABLE assets (
    id INTEGER PRIMARY KEY,
    identifier TEXT NOT NULL UNIQUE,
    file TEXT NOT NULL,
    kind TEXT NOT NULL,
    created INTEGER,
    original_name TEXT NOT NULL,
    sha256 BLOB UNIQUE
);
CREATE TABLE albums (
    id INTEGER PRIMARY KEY,
    identifier TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL
);
CREATE INDEX albums_by_title ON albums (title);
CREATE TABLE album_assets (
    album INTEGER NOT NULL REFERENCES albums (id) ON DELETE CASCADE,
    asset INTEGER NOT NULL REFERENCES assets (id) ON DELETE CASCADE,
    UNIQUE (album, asset)
);
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)";

// Folders for people. An asset's file is its path in the library folder
// (it was its name in originals/); its size finds the twins of a file whose
// hash is not known yet ("unhashed": entered from the disk, to be hashed).
// Each album has a folder under Albums/. "moves" journals the originals
// being carried out of originals/; "unsettled" lists the folders where a
// crash may have left names the catalog doesn't know of.
constexpr const char* upgradeToV2 = R"(
ALTER TABLE assets ADD COLUMN size INTEGER;
ALTER TABLE assets ADD COLUMN unhashed INTEGER NOT NULL DEFAULT 0;
UPDATE assets SET file = 'originals/' || file;
UPDATE assets SET unhashed = 1 WHERE sha256 IS NULL;
CREATE UNIQUE INDEX assets_by_file ON assets (file);
CREATE INDEX unhashed_by_size ON assets (size) WHERE unhashed = 1;
ALTER TABLE albums ADD COLUMN folder TEXT;
CREATE UNIQUE INDEX albums_by_folder ON albums (folder);
CREATE TABLE moves (
    asset INTEGER PRIMARY KEY REFERENCES assets (id) ON DELETE CASCADE,
    target TEXT NOT NULL UNIQUE
);
CREATE TABLE unsettled (
    folder TEXT PRIMARY KEY
);
)";

std::string newIdentifier(const char* suffix)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + suffix;
}

bool isUuid(std::string_view s)
{
    if (s.size() != 36)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    }
    return true;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "<UUID><suffix>" from an attribute, or nullopt for anything else.
std::optional<std::string> attribute(const fs::path& path, const char* name)
{
    char buf[512];
    const ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
    if (n <= 0)
        return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<std::string> taggedIdentifier(const fs::path& path, std::string_view suffix)
{
    auto id = attribute(path, idAttribute);
    if (!id || !id->ends_with(suffix) || !isUuid(std::string_view(*id).substr(0, id->size() - suffix.size())))
        return std::nullopt;
    return upper(id->substr(0, 36)) + std::string(suffix);
}

void setAttribute(const fs::path& path, const char* name, const std::string& value)
{
    (void)::setxattr(path.c_str(), name, value.data(), value.size(), 0);
}

PhotoResourceType typeOfFile(const fs::path& file)
{
    static constexpr std::array videos = {".mp4", ".mov", ".m4v",  ".3gp", ".3g2",  ".mkv", ".webm",
                                          ".avi", ".mts", ".m2ts", ".mpg", ".mpeg", ".wmv"};
    std::string ext = file.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(videos.begin(), videos.end(), ext) != videos.end() ? PhotoResourceType::video
                                                                        : PhotoResourceType::photo;
}

std::string utcStamp()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// "<name>.corrupt-<UTC time>", numbered when taken, as the state files are.
fs::path asideName(const fs::path& path)
{
    const std::string base = path.filename().string() + ".corrupt-" + utcStamp();
    fs::path target = path.parent_path() / base;
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec) || fs::exists(target.string() + "-wal", ec); ++n)
        target = path.parent_path() / (base + "-" + std::to_string(n));
    return target;
}

void renameAside(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
        throw PhotoLibraryError("Couldn't move the damaged photo library catalog aside: " + ec.message());
}

using TimePoint = std::chrono::system_clock::time_point;

std::optional<long long> secondsOf(const std::optional<TimePoint>& t)
{
    if (!t)
        return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(t->time_since_epoch()).count();
}

// The columns every insert of an asset starts with: identifier, file, kind,
// created, original_name.
SqliteDatabase::Query& bindAsset(SqliteDatabase::Query& q, const PhotoAsset& a)
{
    return q.bind(a.localIdentifier)
        .bind(a.path)
        .bind(rawValue(a.type))
        .bind(secondsOf(a.creationDate))
        .bind(a.originalFilename);
}

bool lexists(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isLegacy(std::string_view file) { return file.starts_with(std::string(legacyName) + "/"); }

std::string albumPath(const std::string& albumFolder)
{
    return std::string(PhotoCatalog::albumsFolder) + "/" + albumFolder;
}

// A folder's entries with their lstat, hidden ones included.
struct Entry {
    std::string name;
    struct stat st;
};
std::vector<Entry> entriesOf(const fs::path& dir)
{
    std::vector<Entry> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        Entry e{it->path().filename().string(), {}};
        if (::lstat(it->path().c_str(), &e.st) == 0)
            found.push_back(std::move(e));
    }
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return found;
}

} // namespace

PhotoCatalog::PhotoCatalog(std::filesystem::path folder, Disk& disk) : folder_(std::move(folder)), disk_(disk)
{
    std::error_code ec;
    const auto made = createFolders(disk_, folder_, ec);
    if (ec)
        throw PhotoLibraryError("Couldn't create the photo library: " + ec.message());
    // The library's own name on the disk; SQLite flushes the folder for the
    // files it makes in it.
    if (!made.empty())
        (void)disk_.flusher().flushFiled(folder_, made);
    try {
        open();
        settle();
        return;
    } catch (const SqliteError& e) {
        db_.reset();
        if (!e.damaged())
            throw;
    }
    // Damaged: set aside (never deleted) and built anew from the folders.
    marked_.clear();
    report_ = {};
    report_.setAside = moveAside(folder_);
    open();
    settle();
}

PhotoCatalog::~PhotoCatalog()
{
    if (!db_)
        return;
    try {
        // The links made this run are on the disk before their folders stop
        // counting as unsettled; every original's name already is.
        for (const auto& folder : marked_)
            if (folder.starts_with(std::string(albumsFolder) + "/"))
                syncFolder(disk_, folder_ / folder);
        auto t = begin();
        for (const auto& folder : marked_) {
            auto q = db_->query("DELETE FROM unsettled WHERE folder = ?1");
            q.bind(folder).run();
        }
        t.commit();
    } catch (const std::exception&) {
        // The next open settles these folders again: slower, never wrong.
    }
}

std::string PhotoCatalog::newAssetIdentifier() { return newIdentifier(assetSuffix); }
std::string PhotoCatalog::newAlbumIdentifier() { return newIdentifier(albumSuffix); }

void PhotoCatalog::tagFile(const std::filesystem::path& file, const std::string& identifier)
{
    setAttribute(file, idAttribute, identifier);
}

void PhotoCatalog::open()
{
    db_.emplace(folder_ / fileName);
    // Another process (a second instance) may hold the write lock briefly.
    db_->exec("PRAGMA busy_timeout = 5000");
    {
        auto q = db_->query("PRAGMA journal_mode = WAL");
        if (!q.next() || q.text(0) != "wal")
            throw PhotoLibraryError("The photo library's catalog can't use its journal.");
    }
    // FULL: a commit returns only once it is on the disk.
    db_->exec("PRAGMA synchronous = FULL");
    db_->exec("PRAGMA foreign_keys = ON");
    long long version = 0;
    {
        auto q = db_->query("PRAGMA user_version");
        if (q.next())
            version = q.integer(0);
    }
    if (version == 0) {
        initialise();
    } else if (version == 1) {
        auto t = begin();
        upgradeToFolders();
        commit(t);
    } else if (version != schemaVersion) {
        throw PhotoLibraryError("The photo library was made by a newer version of Tavro and can't be changed.");
    }
    verifySchema();

    // Carried over: the JSON file goes out of the way (also when an earlier
    // run committed the migration but stopped before this rename).
    std::error_code ec;
    if (fs::exists(folder_ / jsonName, ec))
        fs::rename(folder_ / jsonName, folder_ / (std::string(jsonName) + ".migrated"), ec);
}

// A cheap look at the parts every change needs; the full check runs when
// the library is idle (check()).
void PhotoCatalog::verifySchema()
{
    {
        auto q = db_->query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                            "('assets', 'albums', 'album_assets', 'settings', 'moves', 'unsettled')");
        if (!q.next() || q.integer(0) != 6)
            db_->failDamaged("tables are missing");
    }
    for (const char* sql :
         {"SELECT max(id) FROM assets", "SELECT max(id) FROM albums", "SELECT max(rowid) FROM album_assets",
          "SELECT max(identifier) FROM assets", "SELECT max(sha256) FROM assets", "SELECT max(file) FROM assets",
          "SELECT max(title) FROM albums", "SELECT max(folder) FROM albums"}) {
        auto q = db_->query(sql);
        q.run();
    }
}

void PhotoCatalog::initialise()
{
    auto t = begin();
    db_->exec(schemaV1);
    upgradeToFolders();
    const auto json = folder_ / jsonName;
    std::error_code ec;
    if (fs::exists(json, ec)) {
        std::optional<JsonPhotoCatalog> old;
        try {
            old = readJsonPhotoCatalog(json);
        } catch (const PhotoLibraryError&) {
        }
        if (old) {
            migrate(*old);
        } else {
            const auto aside = asideName(json);
            renameAside(json, aside);
            report_.setAside = aside.filename().string();
            enterFromDisk();
        }
    } else {
        enterFromDisk();
    }
    commit(t);
}

// Inside a transaction: the first version's tables become this one's. Each
// album gets its folder, whose links the settling makes.
void PhotoCatalog::upgradeToFolders()
{
    db_->exec(upgradeToV2);
    std::vector<std::pair<long long, std::string>> albums;
    {
        auto q = db_->query("SELECT id, title FROM albums ORDER BY id");
        while (q.next())
            albums.emplace_back(q.integer(0), q.text(1));
    }
    for (const auto& [id, title] : albums) {
        const std::string folder = safeFileName(title);
        for (int n = 1;; ++n) {
            auto q = db_->query("UPDATE OR IGNORE albums SET folder = ?1 WHERE id = ?2");
            q.bind(n == 1 ? folder : numberedName(folder, n)).bind(id).run();
            if (db_->changes() > 0)
                break;
        }
    }
    {
        auto q = db_->query("SELECT folder FROM albums");
        while (q.next())
            markUnsettled(albumPath(q.text(0)));
    }
    db_->exec("PRAGMA user_version = 2");
}

void PhotoCatalog::migrate(const JsonPhotoCatalog& old)
{
    if (old.authorization)
        setAuthorization(old.authorization);
    // Hashes were never kept there: they are taken afresh.
    for (const auto& asset : old.assets)
        insertAsset(asset, std::nullopt, std::nullopt, true);
    for (const auto& album : old.albums) {
        if (albumRow(album.localIdentifier))
            continue;
        insertAlbum(album.localIdentifier, album.title);
        const auto row = albumRow(album.localIdentifier);
        for (const auto& id : album.assetIdentifiers)
            if (auto asset = assetRow(id)) {
                auto q = db_->query("INSERT OR IGNORE INTO album_assets (album, asset) VALUES (?1, ?2)");
                q.bind(*row).bind(*asset).run();
            }
    }
}

bool PhotoCatalog::insertAsset(const PhotoAsset& asset, const std::optional<Sha256Digest>& sha256,
                               std::optional<std::int64_t> size, bool unhashed)
{
    auto q = db_->query("INSERT OR IGNORE INTO assets (identifier, file, kind, created, original_name, sha256, "
                        "size, unhashed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    bindAsset(q, asset).bind(sha256).bind(size).bind(static_cast<long long>(unhashed)).run();
    return db_->changes() > 0;
}

// The album and its folder, "<title made safe>" or its first free numbered
// variant, which stays unsettled until its folder is made.
std::string PhotoCatalog::insertAlbum(const std::string& identifier, const std::string& title,
                                      std::optional<std::string> folder)
{
    const std::string base = folder ? *folder : safeFileName(title);
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? base : numberedName(base, n);
        auto q = db_->query("INSERT INTO albums (identifier, title, folder) VALUES (?1, ?2, ?3) "
                            "ON CONFLICT (folder) DO NOTHING");
        q.bind(identifier).bind(title).bind(candidate).run();
        if (db_->changes() > 0) {
            markUnsettled(albumPath(candidate));
            return candidate;
        }
    }
}

// Every original in the folders becomes an asset, and every album folder an
// album of the originals its links point at: nothing filed drops out of a
// catalog that had to be started afresh. Identifiers come from the files'
// attributes (or an earlier version's "<UUID>.<ext>" names); hashes are
// taken afterwards. Hidden files are unfinished copies.
void PhotoCatalog::enterFromDisk()
{
    std::error_code ec;
    for (const auto& top : entriesOf(folder_)) {
        if (!S_ISDIR(top.st.st_mode) || top.name.starts_with(".") || top.name == albumsFolder)
            continue;
        const bool legacy = top.name == legacyName;
        std::vector<std::pair<std::string, struct stat>> files;
        for (auto it = fs::recursive_directory_iterator(folder_ / top.name, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().filename().string().starts_with(".")) {
                it.disable_recursion_pending();
                continue;
            }
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.emplace_back(it->path().lexically_relative(folder_).generic_string(), st);
        }
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [file, st] : files)
            if (enterFile(file, st.st_size, st.st_mtim.tv_sec, std::nullopt, legacy))
                ++report_.recoveredAssets;
    }

    for (const auto& dir : entriesOf(folder_ / albumsFolder)) {
        if (!S_ISDIR(dir.st.st_mode) || dir.name.starts_with("."))
            continue;
        const auto path = folder_ / albumsFolder / dir.name;
        std::string identifier = taggedIdentifier(path, albumSuffix).value_or(newAlbumIdentifier());
        if (albumRow(identifier))
            identifier = newAlbumIdentifier();
        const auto title = attribute(path, titleAttribute).value_or(dir.name);
        const std::string folder = insertAlbum(identifier, title, dir.name);
        const auto album = albumRow(identifier);
        ++report_.recoveredAlbums;
        for (const auto& entry : entriesOf(path)) {
            if (!S_ISLNK(entry.st.st_mode))
                continue;
            std::error_code lec;
            const auto target = fs::read_symlink(path / entry.name, lec);
            if (lec)
                continue;
            const auto file = (fs::path(albumPath(folder)) / target).lexically_normal().generic_string();
            if (auto asset = row("SELECT id FROM assets WHERE file = ?1", file)) {
                auto q = db_->query("INSERT OR IGNORE INTO album_assets (album, asset) VALUES (?1, ?2)");
                q.bind(*album).bind(*asset).run();
            }
        }
    }
}

// One file found on the disk becomes an asset, under the identifier it was
// tagged with when that one is free.
bool PhotoCatalog::enterFile(const std::string& file, std::int64_t size, std::time_t modified,
                             const std::optional<Sha256Digest>& sha256, bool legacy)
{
    const auto path = folder_ / file;
    PhotoAsset asset;
    asset.originalFilename = path.filename().string();
    asset.path = file;
    asset.type = typeOfFile(path);
    asset.creationDate = TimePoint(std::chrono::seconds(modified));
    auto tagged = taggedIdentifier(path, assetSuffix);
    if (!tagged && legacy && isUuid(path.stem().string()))
        tagged = upper(path.stem().string()) + assetSuffix;
    asset.localIdentifier = tagged.value_or(newAssetIdentifier());
    const bool unhashed = !sha256;
    if (insertAsset(asset, sha256, size, unhashed))
        return true;
    if (row("SELECT id FROM assets WHERE file = ?1", file))
        return false;
    // The identifier is taken ("<id>.jpg" beside "<id>.mov", a copied file).
    asset.localIdentifier = newAssetIdentifier();
    if (!insertAsset(asset, sha256, size, unhashed))
        return false;
    tagFile(path, asset.localIdentifier);
    return true;
}

std::string PhotoCatalog::moveAside(const std::filesystem::path& folder)
{
    const auto db = folder / fileName;
    const auto target = asideName(db);
    renameAside(db, target);
    // The journal belongs to the database: it goes along, so the set-aside
    // copy can still be opened with what it had committed.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ec;
        fs::rename(db.string() + suffix, target.string() + suffix, ec);
    }
    return target.filename().string();
}

// ------------------------------------------------------------ settling

void PhotoCatalog::settle()
{
    moveLegacyOriginals();
    std::vector<std::string> folders;
    {
        auto q = db_->query("SELECT folder FROM unsettled ORDER BY folder");
        while (q.next())
            folders.push_back(q.text(0));
    }
    for (const auto& folder : folders) {
        if (marked_.count(folder))
            continue; // marked by this open (a new album folder): settled at close
        const std::string albums = std::string(albumsFolder) + "/";
        if (folder.starts_with(albums))
            settleAlbum(folder.substr(albums.size()));
        else
            settleOriginals(folder);
        auto q = db_->query("DELETE FROM unsettled WHERE folder = ?1");
        q.bind(folder).run();
    }
    // Folders marked while opening (album folders of a rebuilt or upgraded
    // catalog) are settled now, and their marks go at the clean close.
    for (const auto& folder : std::vector(marked_.begin(), marked_.end()))
        if (folder.starts_with(std::string(albumsFolder) + "/"))
            settleAlbum(folder.substr(std::string(albumsFolder).size() + 1));
}

// originals/<UUID>.<ext> into the folders by date. Each batch is journalled
// first (the targets committed), then moved, then the folders flushed, then
// the rows changed and the journal cleared in one commit; settleMoves()
// finishes whatever a crash interrupted, from either side.
void PhotoCatalog::moveLegacyOriginals()
{
    settleMoves();
    const auto legacy = folder_ / legacyName;
    const bool folderThere = lexists(legacy);
    if (folderThere)
        settleOriginals(legacyName); // leftovers there become assets first, then move with the rest
    std::string after = std::string(legacyName) + "/";
    const std::string end = std::string(legacyName) + "0"; // just past every "originals/..."
    for (;;) {
        struct Planned {
            long long row;
            std::string file, name;
            std::optional<long long> created;
        };
        std::vector<Planned> batch;
        {
            auto q = db_->query("SELECT id, file, original_name, created FROM assets WHERE file > ?1 AND file < ?2 "
                                "ORDER BY file LIMIT ?3");
            q.bind(after).bind(end).bind(static_cast<long long>(movesPerBatch));
            while (q.next())
                batch.push_back(
                    {q.integer(0), q.text(1), q.text(2), q.isNull(3) ? std::nullopt : std::optional(q.integer(3))});
        }
        if (batch.empty())
            break;
        after = batch.back().file;
        auto t = begin();
        std::set<std::string> taken;
        for (const auto& p : batch) {
            struct stat st {};
            if (::lstat((folder_ / p.file).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue; // gone: a re-send fills its place
            const auto dir = yearMonthFolder(static_cast<std::time_t>(p.created.value_or(st.st_mtim.tv_sec)));
            const std::string name = safeFileName(p.name);
            for (int n = 1; n < maxNumberedNames; ++n) {
                const auto target = (dir / (n == 1 ? name : numberedName(name, n))).generic_string();
                if (taken.count(target) || lexists(folder_ / target)
                    || row("SELECT id FROM assets WHERE file = ?1", target)
                    || row("SELECT asset FROM moves WHERE target = ?1", target))
                    continue;
                auto q = db_->query("INSERT INTO moves (asset, target) VALUES (?1, ?2)");
                q.bind(p.row).bind(target).run();
                taken.insert(target);
                break;
            }
        }
        commit(t);
        settleMoves();
    }
    if (folderThere)
        ::rmdir(legacy.c_str()); // stays when anything else is in it
}

// Finishes the journalled moves: a file still at its old name moves now, one
// at its new name is done; the rows follow once the new names are on the
// disk. A move whose target was taken meanwhile, or whose file is gone, is
// dropped (the next batch plans it again).
void PhotoCatalog::settleMoves()
{
    struct Move {
        long long row;
        std::string identifier, from, to;
    };
    std::vector<Move> moves;
    {
        auto q = db_->query("SELECT m.asset, a.identifier, a.file, m.target FROM moves m "
                            "JOIN assets a ON a.id = m.asset ORDER BY m.target");
        while (q.next())
            moves.push_back({q.integer(0), q.text(1), q.text(2), q.text(3)});
    }
    if (moves.empty())
        return;
    std::vector<std::pair<const Move*, std::int64_t>> done;
    std::map<fs::path, std::vector<fs::path>> filed; // folder -> folders made for it
    std::set<fs::path> left;
    for (const auto& m : moves) {
        const auto from = folder_ / m.from, to = folder_ / m.to;
        const bool atOld = lexists(from), atNew = lexists(to);
        if (atOld && !atNew) {
            std::error_code ec;
            auto made = createFolders(disk_, to.parent_path(), ec);
            if (ec)
                throw PhotoLibraryError("Couldn't move the photo library's originals: " + ec.message());
            tagFile(from, m.identifier);
            if (renameNoReplace(disk_, from, to)) {
                done.emplace_back(&m, -1); // not moved: dropped below
                continue;
            }
            auto& list = filed[to.parent_path()];
            list.insert(list.end(), made.begin(), made.end());
            left.insert(from.parent_path());
        } else if (!atOld && atNew) {
            filed[to.parent_path()];
        } else {
            done.emplace_back(&m, -1);
            continue;
        }
        struct stat st {};
        done.emplace_back(&m, ::stat(to.c_str(), &st) == 0 ? st.st_size : 0);
    }
    for (const auto& [dir, made] : filed)
        if (const int e = disk_.flusher().flushFiled(dir, made))
            throw PhotoLibraryError("Couldn't move the photo library's originals: "
                                    + std::error_code(e, std::generic_category()).message());
    for (const auto& dir : left)
        syncFolder(disk_, dir);
    auto t = begin();
    for (const auto& [m, size] : done) {
        if (size >= 0) {
            auto q = db_->query("UPDATE assets SET file = ?1, size = ?2 WHERE id = ?3");
            q.bind(m->to).bind(static_cast<long long>(size)).bind(m->row).run();
            ++report_.moved;
        }
        auto q = db_->query("DELETE FROM moves WHERE asset = ?1");
        q.bind(m->row).run();
    }
    commit(t);
}

// A folder of originals after a crash: a file no row names was named by an
// import that never committed. Its content decides: held already, it is a
// copy and goes (or takes the place of the holder's missing file); else it
// is entered. Unfinished copies go too.
void PhotoCatalog::settleOriginals(const std::string& folder)
{
    auto t = begin();
    bool entered = false;
    for (const auto& e : entriesOf(folder_ / folder)) {
        const auto path = folder_ / folder / e.name;
        if (e.name.starts_with(".")) {
            if (isHiddenCopyName(e.name)) // a copy a crash cut short
                ::unlink(path.c_str());
            continue;
        }
        if (!S_ISREG(e.st.st_mode))
            continue;
        const std::string file = folder + "/" + e.name;
        if (row("SELECT id FROM assets WHERE file = ?1", file))
            continue;
        const auto sha256 = sha256OfFile(path);
        if (!sha256)
            continue;
        if (auto held = holderOf(*sha256, e.st.st_size)) {
            if (present(held->file, held->size)) {
                if (::unlink(path.c_str()) == 0)
                    ++report_.removedCopies;
                continue;
            }
            auto q = db_->query("UPDATE assets SET file = ?1, size = ?2 WHERE id = ?3");
            q.bind(file).bind(static_cast<long long>(e.st.st_size)).bind(held->row).run();
            tagFile(path, held->identifier);
            ++report_.entered;
            entered = true;
            continue;
        }
        if (enterFile(file, e.st.st_size, e.st.st_mtim.tv_sec, sha256, isLegacy(file))) {
            ++report_.entered;
            entered = true;
        }
    }
    // The filing that named these died before flushing: their names, and
    // those of the folders it made for them, reach the disk before a re-send
    // can be answered from the rows.
    if (entered) {
        std::vector<fs::path> chain;
        fs::path dir = folder_;
        for (const auto& part : fs::path(folder)) {
            dir /= part;
            chain.push_back(dir);
        }
        if (const int e = disk_.flusher().flushFiled(folder_ / folder, chain))
            throw PhotoLibraryError("Couldn't save the photo library's originals: "
                                    + std::error_code(e, std::generic_category()).message());
    }
    commit(t);
}

// An album's folder made to match the catalog: a link for each member, none
// for anything else; the folder of an album that is gone goes. Only links
// are ever removed.
void PhotoCatalog::settleAlbum(const std::string& albumFolder)
{
    const auto dir = folder_ / albumsFolder / albumFolder;
    std::optional<long long> album;
    std::string identifier, title;
    {
        auto q = db_->query("SELECT id, identifier, title FROM albums WHERE folder = ?1");
        q.bind(albumFolder);
        if (q.next()) {
            album = q.integer(0);
            identifier = q.text(1);
            title = q.text(2);
        }
    }
    std::set<std::string> members;
    if (album) {
        std::error_code ec;
        createFolders(disk_, dir, ec);
        setAttribute(dir, idAttribute, identifier);
        setAttribute(dir, titleAttribute, title);
        auto q = db_->query("SELECT a.file FROM album_assets m JOIN assets a ON a.id = m.asset WHERE m.album = ?1");
        q.bind(*album);
        while (q.next())
            members.insert(q.text(0));
    }
    for (const auto& e : entriesOf(dir)) {
        if (!S_ISLNK(e.st.st_mode))
            continue;
        std::error_code ec;
        const auto target = fs::read_symlink(dir / e.name, ec);
        const auto file = (fs::path(albumPath(albumFolder)) / target).lexically_normal().generic_string();
        if (!ec && members.erase(file))
            continue;
        ::unlink((dir / e.name).c_str());
    }
    if (!album) {
        ::rmdir(dir.c_str()); // stays when anything but links is in it
        return;
    }
    for (const auto& file : members)
        link({albumFolder, file});
}

void PhotoCatalog::markUnsettled(const std::string& folder)
{
    if (marked_.count(folder))
        return;
    auto q = db_->query("INSERT OR IGNORE INTO unsettled (folder) VALUES (?1)");
    q.bind(folder).run();
    marking_.push_back(folder);
}

void PhotoCatalog::ensureUnsettled(const std::string& folder)
{
    if (marked_.count(folder))
        return;
    auto t = begin();
    markUnsettled(folder);
    commit(t);
}

SqliteDatabase::Transaction PhotoCatalog::begin()
{
    marking_.clear(); // of a transaction that was rolled back
    return SqliteDatabase::Transaction(*db_);
}

void PhotoCatalog::commit(SqliteDatabase::Transaction& t)
{
    try {
        t.commit();
    } catch (...) {
        marking_.clear();
        throw;
    }
    marked_.insert(marking_.begin(), marking_.end());
    marking_.clear();
}

// ------------------------------------------------------------ changes

std::optional<PhotoAuthorization> PhotoCatalog::authorization()
{
    auto q = db_->query("SELECT value FROM settings WHERE key = 'authorization'");
    if (!q.next())
        return std::nullopt;
    return photoAuthorizationFromRaw(q.text(0));
}

void PhotoCatalog::setAuthorization(std::optional<PhotoAuthorization> status)
{
    if (!status) {
        auto q = db_->query("DELETE FROM settings WHERE key = 'authorization'");
        q.run();
        return;
    }
    auto q = db_->query("INSERT OR REPLACE INTO settings (key, value) VALUES ('authorization', ?1)");
    q.bind(rawValue(*status)).run();
}

std::optional<long long> PhotoCatalog::row(const char* sql, const std::string& key)
{
    auto q = db_->query(sql);
    q.bind(key);
    if (!q.next())
        return std::nullopt;
    return q.integer(0);
}

std::optional<long long> PhotoCatalog::assetRow(const std::string& identifier)
{
    return row("SELECT id FROM assets WHERE identifier = ?1", identifier);
}

std::optional<long long> PhotoCatalog::albumRow(const std::string& identifier)
{
    return row("SELECT id FROM albums WHERE identifier = ?1", identifier);
}

bool PhotoCatalog::present(const std::string& file, std::optional<std::int64_t> size) const
{
    struct stat st {};
    return ::lstat((folder_ / file).c_str(), &st) == 0 && S_ISREG(st.st_mode) && (!size || st.st_size == *size);
}

// Inside a transaction. An album that no longer exists is skipped.
std::optional<PhotoCatalog::Joined> PhotoCatalog::join(long long asset, const std::string& file,
                                                       const std::optional<std::string>& albumIdentifier)
{
    if (!albumIdentifier)
        return std::nullopt;
    std::optional<long long> album;
    std::string folder;
    {
        auto q = db_->query("SELECT id, folder FROM albums WHERE identifier = ?1");
        q.bind(*albumIdentifier);
        if (!q.next())
            return std::nullopt;
        album = q.integer(0);
        folder = q.text(1);
    }
    auto q = db_->query("INSERT OR IGNORE INTO album_assets (album, asset) VALUES (?1, ?2)");
    q.bind(*album).bind(asset).run();
    if (db_->changes() == 0)
        return std::nullopt;
    markUnsettled(albumPath(folder));
    return Joined{folder, file};
}

// The member's link in its album's folder, "<original's name>" or its first
// free numbered variant. Where links can't be made (a file system without
// them) the album stays in the catalog only.
void PhotoCatalog::link(const Joined& joined)
{
    const auto dir = fs::path(albumPath(joined.albumFolder));
    const auto target = fs::path(joined.file).lexically_relative(dir);
    const std::string name = fs::path(joined.file).filename().string();
    bool madeFolder = false;
    for (int n = 1; n < maxNumberedNames; ++n) {
        const auto at = folder_ / dir / (n == 1 ? name : numberedName(name, n));
        if (::symlink(target.c_str(), at.c_str()) == 0)
            return;
        if (errno == ENOENT && !madeFolder) {
            std::error_code ec;
            createFolders(disk_, folder_ / dir, ec);
            madeFolder = true;
            --n;
            continue;
        }
        if (errno != EEXIST)
            return;
    }
}

std::optional<PhotoCatalog::Held> PhotoCatalog::assetWithContent(const Sha256Digest& sha256)
{
    auto q = db_->query("SELECT id, identifier, file, size FROM assets WHERE sha256 = ?1");
    q.bind(std::optional(sha256));
    if (!q.next())
        return std::nullopt;
    return Held{q.integer(0), q.text(1), q.text(2), q.isNull(3) ? std::nullopt : std::optional(q.integer(3))};
}

std::optional<PhotoCatalog::Held> PhotoCatalog::holderOf(const Sha256Digest& sha256, std::int64_t size)
{
    if (auto held = assetWithContent(sha256))
        return held;
    // Hashed now, so that a file sent again while the catalog is still
    // taking the hashes of a rebuild finds its twin.
    std::vector<std::pair<long long, std::string>> candidates;
    {
        auto q = db_->query("SELECT id, file FROM assets WHERE unhashed = 1 AND size = ?1");
        q.bind(static_cast<long long>(size));
        while (q.next())
            candidates.emplace_back(q.integer(0), q.text(1));
    }
    for (const auto& [id, file] : candidates) {
        const auto digest = sha256OfFile(folder_ / file);
        storeHash(id, digest);
        if (digest == sha256)
            return assetWithContent(sha256);
    }
    return std::nullopt;
}

// A file that can't be read is not looked at again; one whose content
// another asset holds (two copies on the disk) stays without a hash.
void PhotoCatalog::storeHash(long long row, const std::optional<Sha256Digest>& sha256)
{
    if (sha256) {
        auto q = db_->query("UPDATE OR IGNORE assets SET sha256 = ?1, unhashed = 0 WHERE id = ?2");
        q.bind(sha256).bind(row).run();
    }
    auto q = db_->query("UPDATE assets SET unhashed = 0 WHERE id = ?1");
    q.bind(row).run();
}

PhotoCatalog::Placement PhotoCatalog::place(const Arrival& arrival)
{
    Placement p;
    if (arrival.sha256)
        if (auto held = holderOf(*arrival.sha256, arrival.size)) {
            if (present(held->file, held->size)) {
                auto t = begin();
                const auto joined = join(held->row, held->file, arrival.albumIdentifier);
                commit(t);
                if (joined)
                    link(*joined);
                p.existing = held->identifier;
                return p;
            }
            // Its file is gone: the new one takes its place, where it was.
            p.identifier = held->identifier;
            p.replaces = true;
            if (!isLegacy(held->file)) {
                const fs::path was(held->file);
                p.folder = was.parent_path().generic_string();
                p.name = was.filename().string();
            }
        }
    if (p.folder.empty()) {
        p.folder = yearMonthFolder(arrival.date).generic_string();
        p.name = safeFileName(arrival.name);
    }
    if (!p.replaces)
        p.identifier = newAssetIdentifier();
    // A name another asset holds stays its own, also while its file is gone:
    // a re-send puts that file back there.
    for (; p.number < maxNumberedNames; ++p.number) {
        const auto file =
            (fs::path(p.folder) / (p.number == 1 ? p.name : numberedName(p.name, p.number))).generic_string();
        const auto owner = fileOwner(file);
        if (!owner || owner->identifier == p.identifier)
            break;
    }
    ensureUnsettled(p.folder);
    return p;
}

std::optional<PhotoCatalog::Owner> PhotoCatalog::fileOwner(const std::string& file)
{
    auto q = db_->query("SELECT id, identifier, unhashed FROM assets WHERE file = ?1");
    q.bind(file);
    if (!q.next())
        return std::nullopt;
    return Owner{q.integer(0), q.text(1), q.integer(2) != 0};
}

PhotoCatalog::Recorded PhotoCatalog::recordAsset(const NewAsset& asset)
{
    const auto& a = asset.asset;
    auto t = begin();
    // The name is another asset's (taken since place()): never given away.
    // A catalog rebuilt meanwhile may have entered this very file, without
    // its hash: that row is this file's.
    if (const auto owner = fileOwner(a.path); owner && owner->identifier != a.localIdentifier) {
        if (!owner->unhashed)
            throw PhotoLibraryError("The photo library's " + a.path + " belongs to another photo.");
        auto q = db_->query("DELETE FROM assets WHERE id = ?1");
        q.bind(owner->row).run();
    }
    std::optional<long long> row;
    std::vector<std::string> relink; // album folders whose links follow a moved file
    if (asset.replaces) {
        std::string was;
        std::optional<std::int64_t> wasSize;
        {
            auto q = db_->query("SELECT id, file, size FROM assets WHERE identifier = ?1");
            q.bind(a.localIdentifier);
            if (q.next()) {
                row = q.integer(0);
                was = q.text(1);
                if (!q.isNull(2))
                    wasSize = q.integer(2);
            }
        }
        if (row) {
            if (was != a.path && present(was, wasSize))
                return {a.localIdentifier, false}; // another import put it back first
            auto q = db_->query("UPDATE assets SET file = ?1, size = ?2, unhashed = 0 WHERE id = ?3");
            q.bind(a.path).bind(static_cast<long long>(asset.size)).bind(*row).run();
            if (was != a.path) {
                auto albums = db_->query("SELECT b.folder FROM album_assets m JOIN albums b ON b.id = m.album "
                                         "WHERE m.asset = ?1");
                albums.bind(*row);
                while (albums.next())
                    relink.push_back(albums.text(0));
                for (const auto& folder : relink)
                    markUnsettled(albumPath(folder));
            }
        }
    }
    if (!row && asset.sha256)
        if (auto held = assetWithContent(*asset.sha256)) {
            // The same content was filed meanwhile by another import.
            const auto joined = join(held->row, held->file, asset.albumIdentifier);
            commit(t);
            if (joined)
                link(*joined);
            return {held->identifier, false};
        }
    if (!row) {
        // A catalog rebuilt meanwhile may have entered the file already,
        // under the identifier it was tagged with.
        auto q =
            db_->query("INSERT INTO assets (identifier, file, kind, created, original_name, sha256, size, unhashed) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0) "
                       "ON CONFLICT (identifier) DO UPDATE SET file = excluded.file, kind = excluded.kind, "
                       "created = excluded.created, original_name = excluded.original_name, sha256 = excluded.sha256, "
                       "size = excluded.size, unhashed = 0");
        bindAsset(q, a).bind(asset.sha256).bind(static_cast<long long>(asset.size)).run();
        row = assetRow(a.localIdentifier);
    }
    std::optional<Joined> joined;
    if (row)
        joined = join(*row, a.path, asset.albumIdentifier);
    commit(t);
    for (const auto& folder : relink)
        settleAlbum(folder);
    if (joined)
        link(*joined);
    return {a.localIdentifier, true};
}

std::vector<PhotoAlbum> PhotoCatalog::albums(const std::string& title)
{
    auto q = db_->query("SELECT identifier, title FROM albums WHERE title = ?1 ORDER BY id");
    q.bind(title);
    std::vector<PhotoAlbum> found;
    while (q.next())
        found.push_back({q.text(0), q.text(1)});
    return found;
}

std::optional<PhotoAlbum> PhotoCatalog::album(const std::string& localIdentifier)
{
    auto q = db_->query("SELECT identifier, title FROM albums WHERE identifier = ?1");
    q.bind(localIdentifier);
    if (!q.next())
        return std::nullopt;
    return PhotoAlbum{q.text(0), q.text(1)};
}

std::optional<std::string> PhotoCatalog::albumFolder(const std::string& localIdentifier)
{
    auto q = db_->query("SELECT folder FROM albums WHERE identifier = ?1");
    q.bind(localIdentifier);
    if (!q.next())
        return std::nullopt;
    return albumPath(q.text(0));
}

std::vector<std::string> PhotoCatalog::albumAssets(const std::string& albumIdentifier)
{
    auto q = db_->query("SELECT a.identifier FROM album_assets m JOIN albums b ON b.id = m.album "
                        "JOIN assets a ON a.id = m.asset WHERE b.identifier = ?1 ORDER BY m.rowid");
    q.bind(albumIdentifier);
    std::vector<std::string> ids;
    while (q.next())
        ids.push_back(q.text(0));
    return ids;
}

void PhotoCatalog::createAlbum(const PhotoAlbum& album)
{
    auto t = begin();
    const std::string folder = insertAlbum(album.localIdentifier, album.title);
    commit(t);
    // Its identifier and title stay with the folder, for a rebuild.
    const auto dir = folder_ / albumsFolder / folder;
    std::error_code ec;
    createFolders(disk_, dir, ec);
    setAttribute(dir, idAttribute, album.localIdentifier);
    setAttribute(dir, titleAttribute, album.title);
}

void PhotoCatalog::addAsset(const std::string& assetIdentifier, const std::string& albumIdentifier)
{
    auto t = begin();
    std::string file;
    {
        auto q = db_->query("SELECT file FROM assets WHERE identifier = ?1");
        q.bind(assetIdentifier);
        if (q.next())
            file = q.text(0);
    }
    const auto asset = assetRow(assetIdentifier);
    if (!asset || !albumRow(albumIdentifier))
        throw PhotoLibraryError("The asset or the album no longer exists.");
    const auto joined = join(*asset, file, albumIdentifier);
    commit(t);
    if (joined)
        link(*joined);
}

void PhotoCatalog::deleteAlbum(const std::string& localIdentifier)
{
    const auto folder = albumFolder(localIdentifier);
    if (!folder)
        return;
    auto t = begin();
    markUnsettled(*folder);
    auto q = db_->query("DELETE FROM albums WHERE identifier = ?1");
    q.bind(localIdentifier).run();
    commit(t);
    settleAlbum(folder->substr(std::string(albumsFolder).size() + 1));
}

std::vector<PhotoAsset> PhotoCatalog::assets()
{
    auto q = db_->query("SELECT identifier, original_name, kind, created, file FROM assets ORDER BY id");
    std::vector<PhotoAsset> all;
    while (q.next()) {
        PhotoAsset a;
        a.localIdentifier = q.text(0);
        a.originalFilename = q.text(1);
        a.type = q.text(2) == rawValue(PhotoResourceType::video) ? PhotoResourceType::video : PhotoResourceType::photo;
        if (!q.isNull(3))
            a.creationDate = TimePoint(std::chrono::seconds(q.integer(3)));
        a.path = q.text(4);
        all.push_back(std::move(a));
    }
    return all;
}

std::vector<PhotoAlbum> PhotoCatalog::allAlbums()
{
    auto q = db_->query("SELECT identifier, title FROM albums ORDER BY id");
    std::vector<PhotoAlbum> all;
    while (q.next())
        all.push_back({q.text(0), q.text(1)});
    return all;
}

bool PhotoCatalog::hasUnhashed()
{
    auto q = db_->query("SELECT 1 FROM assets WHERE unhashed = 1 LIMIT 1");
    return q.next();
}

bool PhotoCatalog::hashUnhashed(const std::atomic<bool>& stop)
{
    std::vector<std::pair<long long, std::string>> batch;
    {
        auto q = db_->query("SELECT id, file FROM assets WHERE unhashed = 1 LIMIT ?1");
        q.bind(static_cast<long long>(hashesPerCommit));
        while (q.next())
            batch.emplace_back(q.integer(0), q.text(1));
    }
    if (batch.empty())
        return false;
    std::vector<std::pair<long long, std::optional<Sha256Digest>>> hashed;
    for (const auto& [id, file] : batch) {
        auto digest = sha256OfFile(folder_ / file, &stop);
        if (stop.load())
            break;
        hashed.emplace_back(id, digest);
    }
    if (!hashed.empty()) {
        auto t = begin();
        for (const auto& [id, digest] : hashed)
            storeHash(id, digest);
        commit(t);
    }
    return true;
}

PhotoCatalog::Check PhotoCatalog::check() { return db_->quickCheck(); }

void PhotoCatalog::interrupt() { db_->interrupt(); }

bool PhotoCatalog::damageSeen() const { return db_->damageSeen(); }

} // namespace tavro
