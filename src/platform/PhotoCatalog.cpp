#include "PhotoCatalog.h"

#include "FileCopy.h"
#include "FolderFlusher.h"
#include "JsonPhotoCatalog.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <sys/stat.h>

namespace tavro {
namespace {

namespace fs = std::filesystem;

constexpr long long schemaVersion = 1;
constexpr const char* jsonName = "library.json";
constexpr const char* originalsName = "originals";

// Rows are found by identifier, assets also by content; album titles are
// looked up exactly (binary collation), first created first. Membership
// keeps the order of joining in its rowid.
constexpr const char* schema = R"(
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

std::string newIdentifier(const char* suffix)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + suffix;
}

// A name of the stored files' form, "<UUID>.<ext>", gives back its asset's
// identifier, so a catalog rebuilt from originals/ keeps the identifiers the
// sync index refers to.
std::optional<std::string> identifierFromStoredName(const std::string& stem)
{
    if (stem.size() != 36)
        return std::nullopt;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? stem[i] != '-' : !std::isxdigit(static_cast<unsigned char>(stem[i])))
            return std::nullopt;
    }
    std::string id = stem;
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id + "/L0/001";
}

PhotoResourceType typeOfFile(const fs::path& file)
{
    static constexpr std::array videos = {".mp4", ".mov", ".m4v", ".3gp", ".3g2", ".mkv", ".webm",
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

// The catalog keeps the name in originals/; an asset's path is relative to
// the library folder.
std::string_view fileInOriginals(std::string_view path)
{
    constexpr std::string_view prefix = "originals/";
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

} // namespace

PhotoCatalog::PhotoCatalog(std::filesystem::path folder) : folder_(std::move(folder))
{
    std::error_code ec;
    const auto made = createFolders(folder_, ec);
    if (ec)
        throw PhotoLibraryError("Couldn't create the photo library: " + ec.message());
    // The library's own name on the disk; SQLite flushes the folder for the
    // files it makes in it.
    if (!made.empty())
        (void)FolderFlusher::shared().flushFiled(folder_, made);
    try {
        open();
        return;
    } catch (const SqliteError& e) {
        db_.reset();
        if (!e.damaged())
            throw;
    }
    // Damaged: set aside (never deleted) and built anew from the originals.
    moveAside(folder_);
    open();
}

PhotoCatalog::~PhotoCatalog() = default;

std::string PhotoCatalog::newAssetIdentifier() { return newIdentifier("/L0/001"); }
std::string PhotoCatalog::newAlbumIdentifier() { return newIdentifier("/L0/040"); }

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
    if (version == 0)
        initialise();
    else if (version != schemaVersion)
        throw PhotoLibraryError("The photo library was made by a newer version of Tavro and can't be changed.");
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
                            "('assets', 'albums', 'album_assets', 'settings')");
        if (!q.next() || q.integer(0) != 4)
            db_->failDamaged("tables are missing");
    }
    for (const char* sql : {"SELECT max(id) FROM assets", "SELECT max(id) FROM albums",
                            "SELECT max(rowid) FROM album_assets", "SELECT max(identifier) FROM assets",
                            "SELECT max(sha256) FROM assets", "SELECT max(title) FROM albums"}) {
        auto q = db_->query(sql);
        q.run();
    }
}

void PhotoCatalog::initialise()
{
    SqliteDatabase::Transaction t(*db_);
    db_->exec(schema);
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
            renameAside(json, asideName(json));
            enterOriginals();
        }
    } else {
        enterOriginals();
    }
    db_->exec("PRAGMA user_version = 1");
    t.commit();
}

void PhotoCatalog::migrate(const JsonPhotoCatalog& old)
{
    if (old.authorization)
        setAuthorization(old.authorization);
    for (const auto& asset : old.assets)
        enterAsset(asset);
    for (const auto& album : old.albums) {
        {
            auto q = db_->query("INSERT OR IGNORE INTO albums (identifier, title) VALUES (?1, ?2)");
            q.bind(album.localIdentifier).bind(album.title).run();
            if (db_->changes() == 0)
                continue;
        }
        const long long row = db_->lastInsertRow();
        for (const auto& id : album.assetIdentifiers)
            if (auto asset = assetRow(id)) {
                auto q = db_->query("INSERT OR IGNORE INTO album_assets (album, asset) VALUES (?1, ?2)");
                q.bind(row).bind(*asset).run();
            }
    }
}

// Every file in originals/ becomes an asset: nothing filed drops out of a
// catalog that had to be started afresh. Albums and content hashes can't be
// recovered; hidden files are unfinished copies.
void PhotoCatalog::enterOriginals()
{
    const auto dir = folder_ / originalsName;
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!name.starts_with(".") && it->is_regular_file(ec))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        PhotoAsset asset;
        asset.originalFilename = file.filename().string();
        asset.path = std::string(originalsName) + "/" + file.filename().string();
        asset.type = typeOfFile(file);
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0)
            asset.creationDate = TimePoint(std::chrono::seconds(st.st_mtim.tv_sec));
        asset.localIdentifier = identifierFromStoredName(file.stem().string()).value_or(newAssetIdentifier());
        if (!enterAsset(asset)) {
            asset.localIdentifier = newAssetIdentifier(); // "<id>.jpg" beside "<id>.mov"
            enterAsset(asset);
        }
    }
}

bool PhotoCatalog::enterAsset(const PhotoAsset& asset)
{
    auto q = db_->query("INSERT OR IGNORE INTO assets (identifier, file, kind, created, original_name) "
                        "VALUES (?1, ?2, ?3, ?4, ?5)");
    q.bind(asset.localIdentifier)
        .bind(fileInOriginals(asset.path))
        .bind(rawValue(asset.type))
        .bind(secondsOf(asset.creationDate))
        .bind(asset.originalFilename)
        .run();
    return db_->changes() > 0;
}

void PhotoCatalog::moveAside(const std::filesystem::path& folder)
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
}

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

std::optional<long long> PhotoCatalog::row(const char* sql, const std::string& identifier)
{
    auto q = db_->query(sql);
    q.bind(identifier);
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

// An album that no longer exists is skipped.
void PhotoCatalog::join(long long asset, const std::optional<std::string>& albumIdentifier)
{
    if (!albumIdentifier)
        return;
    const auto album = albumRow(*albumIdentifier);
    if (!album)
        return;
    auto q = db_->query("INSERT OR IGNORE INTO album_assets (album, asset) VALUES (?1, ?2)");
    q.bind(*album).bind(asset).run();
}

std::optional<std::pair<long long, std::string>> PhotoCatalog::assetWithContent(const Sha256Digest& sha256)
{
    auto q = db_->query("SELECT id, identifier FROM assets WHERE sha256 = ?1");
    q.bind(std::optional(sha256));
    if (!q.next())
        return std::nullopt;
    return std::pair(q.integer(0), q.text(1));
}

PhotoCatalog::Recorded PhotoCatalog::recordAsset(const NewAsset& asset)
{
    SqliteDatabase::Transaction t(*db_);
    if (asset.sha256)
        if (auto existing = assetWithContent(*asset.sha256)) {
            join(existing->first, asset.albumIdentifier);
            t.commit();
            return {existing->second, false};
        }
    const auto& a = asset.asset;
    {
        // A catalog rebuilt meanwhile may have entered the file already.
        auto q = db_->query("INSERT INTO assets (identifier, file, kind, created, original_name, sha256) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (identifier) DO UPDATE SET "
                            "file = excluded.file, kind = excluded.kind, created = excluded.created, "
                            "original_name = excluded.original_name, sha256 = excluded.sha256");
        q.bind(a.localIdentifier)
            .bind(fileInOriginals(a.path))
            .bind(rawValue(a.type))
            .bind(secondsOf(a.creationDate))
            .bind(a.originalFilename)
            .bind(asset.sha256)
            .run();
    }
    const auto row = assetRow(a.localIdentifier);
    if (row)
        join(*row, asset.albumIdentifier);
    t.commit();
    return {a.localIdentifier, true};
}

std::optional<std::string> PhotoCatalog::existingAsset(const Sha256Digest& sha256,
                                                       const std::optional<std::string>& albumIdentifier)
{
    auto existing = assetWithContent(sha256);
    if (!existing)
        return std::nullopt;
    if (albumIdentifier) {
        SqliteDatabase::Transaction t(*db_);
        join(existing->first, albumIdentifier);
        t.commit();
    }
    return existing->second;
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
    auto q = db_->query("INSERT INTO albums (identifier, title) VALUES (?1, ?2)");
    q.bind(album.localIdentifier).bind(album.title).run();
}

void PhotoCatalog::addAsset(const std::string& assetIdentifier, const std::string& albumIdentifier)
{
    SqliteDatabase::Transaction t(*db_);
    const auto asset = assetRow(assetIdentifier);
    if (!asset || !albumRow(albumIdentifier))
        throw PhotoLibraryError("The asset or the album no longer exists.");
    join(*asset, albumIdentifier);
    t.commit();
}

void PhotoCatalog::deleteAlbum(const std::string& localIdentifier)
{
    auto q = db_->query("DELETE FROM albums WHERE identifier = ?1");
    q.bind(localIdentifier).run();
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
        a.path = std::string(originalsName) + "/" + q.text(4);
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

PhotoCatalog::Check PhotoCatalog::check() { return db_->quickCheck(); }

void PhotoCatalog::interrupt() { db_->interrupt(); }

bool PhotoCatalog::damageSeen() const { return db_->damageSeen(); }

} // namespace tavro
