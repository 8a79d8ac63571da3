#include "platform/PhotoLibrary.h"
#include "support/RecordingFileLayer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

const std::string hashA = std::string(64, 'a');
const std::string hashB = std::string(64, 'b');

std::size_t entries(const fs::path& dir)
{
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// Files in dir whose names start with prefix.
std::vector<fs::path> named(const fs::path& dir, const std::string& prefix)
{
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(prefix))
            found.push_back(e.path());
    return found;
}

// SQL run on the library's database from outside, as a damaged disk or
// another program would.
void runSql(const fs::path& db, const std::string& sql)
{
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(handle);
}

// Every later commit that adds an asset fails: a deferred foreign key that
// can never be satisfied is only checked at COMMIT, after the file moved in.
constexpr const char* failingCommits = R"(
CREATE TABLE nowhere (id INTEGER PRIMARY KEY);
CREATE TABLE doomed (ref INTEGER REFERENCES nowhere (id) DEFERRABLE INITIALLY DEFERRED);
CREATE TRIGGER doom AFTER INSERT ON assets BEGIN INSERT INTO doomed VALUES (NEW.id); END;
)";

} // namespace

class PhotoLibraryTest : public ::testing::Test {
protected:
    TempHome home;
    fs::path folder = home.pictures() / "Photos Library";
    fs::path database = folder / "library.sqlite";
    std::optional<PhotoLibrary> library{std::in_place, folder};

    fs::path sourceFile(const std::string& bytes, const std::string& name = "source.jpg")
    {
        writeText(home.root() / name, bytes);
        return home.root() / name;
    }
    AssetCreationRequest request(const fs::path& file, const std::string& hash = {},
                                 std::optional<std::string> album = std::nullopt)
    {
        AssetCreationRequest r;
        r.file = file;
        r.originalFilename = file.filename().string();
        r.sha256 = hash;
        r.albumIdentifier = std::move(album);
        return r;
    }
    // Reopened from disk, as at the next start.
    PhotoLibrary& reopen()
    {
        library.reset();
        return library.emplace(folder);
    }
};

TEST_F(PhotoLibraryTest, StandardLibraryIsSharedAndInPictures)
{
    auto a = PhotoLibrary::standard();
    EXPECT_EQ(a, PhotoLibrary::standard());
    EXPECT_EQ(a->folder(), folder);
}

TEST_F(PhotoLibraryTest, AssetCreationWithAndWithoutAlbum)
{
    const auto album = library->createAlbum("Trip");
    const auto source = sourceFile("jpeg bytes");
    auto r = request(source, hashA, album);
    r.originalFilename = "IMG_1.jpg";
    r.type = PhotoResourceType::video;
    r.creationDate = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9};
    const auto id = library->createAsset(r);

    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(id.ends_with("/L0/001")) << id;
    EXPECT_TRUE(fs::exists(database));

    // Read back from disk.
    auto& again = reopen();
    const auto assets = again.assets();
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].localIdentifier, id);
    EXPECT_EQ(assets[0].originalFilename, "IMG_1.jpg");
    EXPECT_EQ(assets[0].type, PhotoResourceType::video);
    EXPECT_EQ(assets[0].creationDate, r.creationDate);
    EXPECT_TRUE(assets[0].path.starts_with("originals/")) << assets[0].path;
    EXPECT_EQ(readText(folder / assets[0].path), "jpeg bytes");
    EXPECT_EQ(again.album(album)->title, "Trip");
    EXPECT_EQ(again.albumAssets(album), std::vector<std::string>{id});

    // Without an album, and with a deleted one (skipped without an error).
    const auto id2 = again.createAsset(request(sourceFile("second"), hashB));
    again.deleteAlbum(album);
    const auto id3 = again.createAsset(request(sourceFile("third"), {}, album));
    EXPECT_NE(id2, id);
    EXPECT_NE(id3, id2);
    EXPECT_FALSE(again.album(album));
    EXPECT_TRUE(again.albumAssets(album).empty());
    EXPECT_FALSE(again.assets()[1].creationDate);
    EXPECT_EQ(entries(folder / "originals"), 3u);
}

// A phone that resends its files after a crash (the index not yet saved)
// stored each a second time.
TEST_F(PhotoLibraryTest, SameContentIsStoredOnce)
{
    const auto trip = library->createAlbum("Trip");
    const auto first = library->createAsset(request(sourceFile("same"), hashA));

    const auto again = sourceFile("same", "again.jpg");
    EXPECT_EQ(library->createAsset(request(again, hashA)), first);
    EXPECT_EQ(library->createAsset(request(again, hashA, trip)), first) << "and joins the album asked for";
    EXPECT_EQ(library->createAsset(request(again, hashA, trip)), first);
    EXPECT_EQ(library->assets().size(), 1u);
    EXPECT_EQ(entries(folder / "originals"), 1u);
    EXPECT_EQ(library->albumAssets(trip), std::vector<std::string>{first}) << "once";
    EXPECT_TRUE(fs::exists(again)) << "the second copy is not taken";

    // Hashes in capitals name the same content; other content is new.
    std::string upper = hashA;
    for (char& c : upper)
        c = 'A';
    EXPECT_EQ(library->createAsset(request(again, upper)), first);
    EXPECT_NE(library->createAsset(request(again, hashB)), first);
    EXPECT_THROW(library->createAsset(request(sourceFile("x"), "../../etc")), PhotoLibraryError);
}

TEST_F(PhotoLibraryTest, AlbumsByExactTitleInOrder)
{
    const auto first = library->createAlbum("Trip");
    library->createAlbum("trip");
    const auto second = library->createAlbum("Trip");
    library->createAlbum("Trip'; DROP TABLE albums; --");
    auto found = reopen().albums("Trip");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].localIdentifier, first);
    EXPECT_EQ(found[1].localIdentifier, second);
    EXPECT_EQ(library->albums("Trip'; DROP TABLE albums; --").size(), 1u);
    EXPECT_EQ(library->allAlbums().size(), 4u);
    EXPECT_THROW(library->addAsset("nope", first), PhotoLibraryError);

    const auto asset = library->createAsset(request(sourceFile("x")));
    library->addAsset(asset, second);
    library->addAsset(asset, second);
    EXPECT_EQ(library->albumAssets(second), std::vector<std::string>{asset});
    EXPECT_THROW(library->addAsset(asset, "nope"), PhotoLibraryError);
}

TEST_F(PhotoLibraryTest, Authorization)
{
    EXPECT_EQ(library->authorizationStatus(), PhotoAuthorization::notDetermined);
    EXPECT_FALSE(fs::exists(folder)) << "asking creates nothing";
    EXPECT_EQ(library->requestAuthorization(), PhotoAuthorization::authorized);
    EXPECT_EQ(reopen().authorizationStatus(), PhotoAuthorization::authorized);

    library->setAuthorizationStatus(PhotoAuthorization::denied);
    EXPECT_EQ(reopen().authorizationStatus(), PhotoAuthorization::denied);
    EXPECT_EQ(library->requestAuthorization(), PhotoAuthorization::denied);
    library->setAuthorizationStatus(PhotoAuthorization::notDetermined);
    EXPECT_EQ(reopen().authorizationStatus(), PhotoAuthorization::notDetermined);
}

TEST_F(PhotoLibraryTest, JsonCatalogIsMigratedOnce)
{
    library.reset();
    fs::create_directories(folder / "originals");
    writeText(folder / "originals" / "A.jpg", "a");
    writeText(folder / "originals" / "B.mp4", "b");
    writeText(folder / "library.json", R"({
        "authorization": "denied",
        "assets": [
            {"localIdentifier": "A/L0/001", "originalFilename": "IMG_1.jpg", "type": "photo",
             "creationDate": "2026-03-01T09:00:00Z", "path": "originals/A.jpg"},
            {"localIdentifier": "B/L0/001", "originalFilename": "VID_2.mp4", "type": "video",
             "path": "originals/B.mp4"}
        ],
        "albums": [
            {"localIdentifier": "T/L0/040", "title": "Trip", "assetIdentifiers": ["B/L0/001", "gone", "A/L0/001"]},
            {"localIdentifier": "E/L0/040", "title": "Empty", "assetIdentifiers": []}
        ]})");

    auto& migrated = library.emplace(folder);
    EXPECT_EQ(migrated.authorizationStatus(), PhotoAuthorization::denied);
    const auto assets = migrated.assets();
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].localIdentifier, "A/L0/001");
    EXPECT_EQ(assets[0].originalFilename, "IMG_1.jpg");
    EXPECT_EQ(assets[0].path, "originals/A.jpg");
    EXPECT_EQ(assets[0].creationDate, std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9});
    EXPECT_EQ(assets[1].type, PhotoResourceType::video);
    EXPECT_FALSE(assets[1].creationDate);
    const auto albums = migrated.allAlbums();
    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(albums[0].localIdentifier, "T/L0/040");
    EXPECT_EQ(albums[1].title, "Empty");
    EXPECT_EQ(migrated.albumAssets("T/L0/040"), (std::vector<std::string>{"B/L0/001", "A/L0/001"}));
    EXPECT_FALSE(fs::exists(folder / "library.json"));
    EXPECT_TRUE(fs::exists(folder / "library.json.migrated"));

    // Once: a later open (even with the JSON put back) carries nothing over again.
    migrated.createAsset(request(sourceFile("c")));
    fs::copy_file(folder / "library.json.migrated", folder / "library.json");
    EXPECT_EQ(reopen().assets().size(), 3u);
    EXPECT_EQ(library->allAlbums().size(), 2u);
    EXPECT_FALSE(fs::exists(folder / "library.json"));
}

// An unreadable JSON catalog or a damaged database is set aside, never
// deleted, and every file in originals/ is entered again.
TEST_F(PhotoLibraryTest, UnusableCatalogIsSetAsideAndRebuiltFromOriginals)
{
    enum class Damage { unreadableJson, garbageDatabase, damagedPage };
    struct Case {
        const char* what;
        Damage damage;
        const char* aside;
    } const cases[] = {
        {"unreadable library.json", Damage::unreadableJson, "library.json.corrupt-"},
        {"database overwritten", Damage::garbageDatabase, "library.sqlite.corrupt-"},
        {"database page damaged", Damage::damagedPage, "library.sqlite.corrupt-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        library.reset();
        fs::remove_all(folder);
        const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
        fs::create_directories(folder / "originals");
        writeText(folder / "originals" / (uuid + ".jpg"), "ours");
        writeText(folder / "originals" / "holiday.MOV", "video");
        writeText(folder / "originals" / ".copy-unfinished", "partial");

        switch (c.damage) {
        case Damage::unreadableJson:
            writeText(folder / "library.json", "{ not json");
            break;
        case Damage::garbageDatabase:
            writeText(database, std::string(8192, 'x'));
            break;
        case Damage::damagedPage: {
            // Many rows, so the tables span many pages; then one in the middle is overwritten.
            library.emplace(folder).createAlbum("Trip");
            library.reset();
            runSql(database, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
                             "INSERT INTO assets (identifier, file, kind, original_name, sha256) "
                             "SELECT hex(randomblob(16)), 'f' || x, 'photo', 'IMG.jpg', randomblob(32) FROM n;");
            const auto size = fs::file_size(database);
            std::fstream f(database, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
            const std::string junk(4096, '\x5a');
            f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
            break;
        }
        }

        auto& rebuilt = library.emplace(folder);
        rebuilt.checkIntegrity();
        EXPECT_EQ(named(folder, c.aside).size(), 1u);
        const auto assets = rebuilt.assets();
        ASSERT_EQ(assets.size(), 2u);
        EXPECT_EQ(assets[0].localIdentifier, uuid + "/L0/001") << "the identifier the sync index knows";
        EXPECT_EQ(assets[0].type, PhotoResourceType::photo);
        EXPECT_EQ(assets[1].path, "originals/holiday.MOV");
        EXPECT_EQ(assets[1].type, PhotoResourceType::video);
        EXPECT_TRUE(assets[1].creationDate);
        EXPECT_TRUE(rebuilt.allAlbums().empty());
        // And it works on.
        rebuilt.createAsset(request(sourceFile("new")));
        EXPECT_EQ(reopen().assets().size(), 3u);
        EXPECT_EQ(named(folder, c.aside).size(), 1u);
    }
}

TEST_F(PhotoLibraryTest, FailedCommitLeavesNoStrayOriginal)
{
    const auto trip = library->createAlbum("Trip");
    const auto kept = library->createAsset(request(sourceFile("kept", "kept.jpg")));
    runSql(database, failingCommits);

    const auto source = sourceFile("keep me");
    EXPECT_THROW(library->createAsset(request(source, hashA, trip)), PhotoLibraryError);
    EXPECT_EQ(readText(source), "keep me") << "the caller still has its file";
    EXPECT_EQ(entries(folder / "originals"), 1u);
    EXPECT_EQ(library->assets().size(), 1u);
    EXPECT_TRUE(library->albumAssets(trip).empty());

    // The source is missing: nothing moves, nothing is recorded.
    EXPECT_THROW(library->createAsset(request(home.root() / "missing.jpg")), PhotoLibraryError);

    runSql(database, "DROP TRIGGER doom;");
    const auto id = library->createAsset(request(source, hashA, trip));
    EXPECT_EQ(reopen().albumAssets(trip), std::vector<std::string>{id});
    EXPECT_EQ(library->assets().size(), 2u);
    EXPECT_EQ(entries(folder / "originals"), 2u);
    EXPECT_NE(id, kept);
}

// Phones and the USB import file at the same time, some of the same content.
TEST_F(PhotoLibraryTest, ConcurrentImportsFromSeveralThreads)
{
    const auto trip = library->createAlbum("Trip");
    constexpr int threads = 6, each = 8;
    std::atomic<int> failures = 0;
    std::vector<std::string> sharedIds(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            try {
                for (int i = 0; i < each; ++i) {
                    const auto name = std::to_string(t) + "-" + std::to_string(i) + ".jpg";
                    auto hash = std::string(62, '0') + std::to_string(10 + t * each + i);
                    const auto album = i % 2 ? std::optional(trip) : std::nullopt;
                    library->createAsset(request(sourceFile(name, name), hash, album));
                }
                const auto shared = sourceFile("shared", "shared-" + std::to_string(t) + ".jpg");
                sharedIds[t] = library->createAsset(request(shared, hashB, trip));
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                ++failures;
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(std::set<std::string>(sharedIds.begin(), sharedIds.end()).size(), 1u);
    const auto assets = library->assets();
    EXPECT_EQ(assets.size(), std::size_t(threads * each + 1));
    std::set<std::string> ids;
    for (const auto& a : assets)
        ids.insert(a.localIdentifier);
    EXPECT_EQ(ids.size(), assets.size());
    EXPECT_EQ(entries(folder / "originals"), assets.size());
    EXPECT_EQ(reopen().albumAssets(trip).size(), std::size_t(threads * each / 2 + 1));
}

// /dev/shm is a different file system on most Linux systems: the move
// becomes a flushed copy, and the source goes only once the catalog holds it.
TEST_F(PhotoLibraryTest, MoveAcrossFileSystems)
{
    std::string tmpl = "/dev/shm/tavro-test-XXXXXX";
    struct stat shm {}, here {};
    if (!fs::is_directory("/dev/shm") || !mkdtemp(tmpl.data()))
        GTEST_SKIP() << "no /dev/shm";
    const fs::path other = tmpl;
    struct Cleanup {
        fs::path p;
        ~Cleanup() { std::error_code ec; fs::remove_all(p, ec); }
    } cleanup{other};
    fs::create_directories(folder);
    if (::stat(other.c_str(), &shm) != 0 || ::stat(folder.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system";

    auto r = request(other / "a.jpg");
    writeText(r.file, "across");
    const auto id = library->createAsset(r);
    EXPECT_FALSE(fs::exists(r.file));
    EXPECT_EQ(readText(folder / library->assets()[0].path), "across");

    // A commit that fails: the copy goes, the source stays.
    writeText(r.file, "again");
    runSql(database, failingCommits);
    EXPECT_THROW(library->createAsset(r), PhotoLibraryError);
    EXPECT_EQ(readText(r.file), "again");
    EXPECT_EQ(entries(folder / "originals"), 1u);
    EXPECT_FALSE(id.empty());
}

// Once createAsset returns the asset survives a power cut: the original's
// bytes flushed before it is named in originals/, the folder flushed after.
// A flush that fails is a failed change. Across file systems (injected here)
// the move is a flushed copy.
TEST_F(PhotoLibraryTest, OriginalsAreOnTheDiskBeforeTheChangeSucceeds)
{
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "across file systems" : "rename");
        RecordingFileLayer layer;
        const auto originals = folder / "originals";
        if (across)
            layer.beforeRename = [&](const fs::path& from, const fs::path& to) {
                return to.parent_path() == originals || from.parent_path() == originals ? EXDEV : 0;
            };
        const auto source = sourceFile(across ? "across" : "here");
        struct stat before {};
        ::stat(source.c_str(), &before);
        library->createAsset(request(source));
        EXPECT_FALSE(fs::exists(source));
        const auto assets = library->assets();
        const auto original = folder / assets.back().path;
        EXPECT_EQ(layer.durabilityFault(original), "");
        struct stat after {};
        ::stat(original.c_str(), &after);
        EXPECT_EQ(after.st_ino == before.st_ino, !across);

        const auto kept = sourceFile("kept");
        layer.failNextFlush(originals, EIO);
        EXPECT_THROW(library->createAsset(request(kept)), PhotoLibraryError);
        EXPECT_EQ(readText(kept), "kept") << "the caller still has its file";
        EXPECT_EQ(library->assets().size(), assets.size());
        EXPECT_EQ(entries(originals), assets.size());
    }
}
