#include "platform/PhotoLibrary.h"
#include "platform/FileCopy.h"
#include "platform/PhotoCatalog.h"
#include "platform/SafeName.h"
#include "platform/Sha256.h"
#include "support/ExfatDrive.h"
#include "support/RecordingFileLayer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>

extern char** environ;

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

const std::string hashA = std::string(64, 'a');
const std::string hashB = std::string(64, 'b');

using TimePoint = std::chrono::system_clock::time_point;

// Mid-month, so the folder is the same in every time zone.
TimePoint march2025() { return std::chrono::sys_days{std::chrono::year{2025} / 3 / 15} + std::chrono::hours{12}; }
std::string folderOf(TimePoint t) { return yearMonthFolder(std::chrono::system_clock::to_time_t(t)).generic_string(); }

std::string hexOf(const std::string& bytes)
{
    return hexString(Sha256::hash(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

// The originals a person sees: regular files below the library's folders,
// the album folders and the library's own files left out.
std::set<std::string> originalsIn(const fs::path& folder)
{
    std::set<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto rel = it->path().lexically_relative(folder);
        if (rel.begin()->string() == PhotoCatalog::albumsFolder) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && !it->is_symlink() && rel.has_parent_path())
            found.insert(rel.generic_string());
    }
    return found;
}

// An album folder's links: name -> target.
std::map<std::string, std::string> linksIn(const fs::path& dir)
{
    std::map<std::string, std::string> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->is_symlink())
            found[it->path().filename().string()] = fs::read_symlink(it->path()).string();
    return found;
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

std::string tagOf(const fs::path& file)
{
    char buf[256];
    const ssize_t n = ::getxattr(file.c_str(), "user.tavro.id", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// Whether the test folder's file system keeps extended attributes.
bool keepsAttributes(const fs::path& dir)
{
    const auto probe = dir / "probe";
    writeText(probe, "");
    const bool kept = ::setxattr(probe.c_str(), "user.tavro.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return kept;
}

void overwriteMiddlePage(const fs::path& db)
{
    const auto size = fs::file_size(db);
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    const std::string junk(4096, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// Every later commit that adds an asset fails: a deferred foreign key that
// can never be satisfied is only checked at COMMIT, after the file moved in.
constexpr const char* failingCommits = R"(
CREATE TABLE nowhere (id INTEGER PRIMARY KEY);
CREATE TABLE doomed (ref INTEGER REFERENCES nowhere (id) DEFERRABLE INITIALLY DEFERRED);
CREATE TRIGGER doom AFTER INSERT ON assets BEGIN INSERT INTO doomed VALUES (NEW.id); END;
)";

// A library of the first version: originals/<UUID>.<ext> and this catalog.
constexpr const char* firstVersionSchema = R"(
CREATE TABLE assets (id INTEGER PRIMARY KEY, identifier TEXT NOT NULL UNIQUE, file TEXT NOT NULL,
    kind TEXT NOT NULL, created INTEGER, original_name TEXT NOT NULL, sha256 BLOB UNIQUE);
CREATE TABLE albums (id INTEGER PRIMARY KEY, identifier TEXT NOT NULL UNIQUE, title TEXT NOT NULL);
CREATE INDEX albums_by_title ON albums (title);
CREATE TABLE album_assets (album INTEGER NOT NULL REFERENCES albums (id) ON DELETE CASCADE,
    asset INTEGER NOT NULL REFERENCES assets (id) ON DELETE CASCADE, UNIQUE (album, asset));
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
PRAGMA user_version = 1;
)";

// A file layer that kills the process at a chosen point, as a power cut or
// a crash would: at the first folder flush (a new original named, its row
// not yet committed), right after a rename, or before the n-th rename.
class KillingLayer : public FileLayer {
public:
    KillingLayer() : previous_(testLayer().use(this)) { (void)0; }
    ~KillingLayer() override { testLayer().use(previous_); }

    std::atomic<bool> killAtFolderFlush = false;
    std::atomic<bool> killAfterRename = false;
    std::atomic<int> renamesBeforeKill = -1;

    int flushFolder(const fs::path& dir) override
    {
        if (killAtFolderFlush)
            ::raise(SIGKILL);
        return FileLayer::flushFolder(dir);
    }
    int renameNoReplace(const fs::path& from, const fs::path& to) override
    {
        if (renamesBeforeKill.load() == 0)
            ::raise(SIGKILL);
        if (renamesBeforeKill.load() > 0)
            --renamesBeforeKill;
        const int e = FileLayer::renameNoReplace(from, to);
        if (e == 0 && killAfterRename)
            ::raise(SIGKILL);
        return e;
    }

private:
    FileLayer* previous_;
};

// Runs this program again as a child that works on the library in folder,
// one step a line ("import <file> <hash>", "crash-after-naming <file>
// [<hash>]", "killed-after-rename <file> [<hash>]",
// "open-killed-before-rename <n>"); PhotoLibraryChild below does
// it. Returns the child's wait status.
int runChild(const fs::path& folder, const std::string& steps)
{
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=PhotoLibraryChild.DISABLED_Steps";
    const std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()),
                    const_cast<char*>(disabled.c_str()), nullptr};
    setenv("TAVRO_CHILD_LIBRARY", folder.c_str(), 1);
    setenv("TAVRO_CHILD_STEPS", steps.c_str(), 1);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ);
    unsetenv("TAVRO_CHILD_LIBRARY");
    unsetenv("TAVRO_CHILD_STEPS");
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

} // namespace

TEST(PhotoLibraryChild, DISABLED_Steps)
{
    const char* folder = std::getenv("TAVRO_CHILD_LIBRARY");
    const char* steps = std::getenv("TAVRO_CHILD_STEPS");
    if (!folder || !steps)
        GTEST_SKIP() << "run by runChild()";
    KillingLayer layer;
    std::optional<PhotoLibrary> library;
    std::istringstream lines(steps);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string verb, arg, hash;
        words >> verb >> arg >> hash;
        if (verb == "open-killed-before-rename") {
            layer.renamesBeforeKill = std::stoi(arg);
            PhotoLibrary(folder, testDisk()).assets();
            continue;
        }
        if (!library)
            library.emplace(folder, testDisk());
        AssetCreationRequest r;
        r.file = arg;
        r.originalFilename = fs::path(arg).filename().string();
        r.creationDate = march2025();
        r.sha256 = hash;
        layer.killAtFolderFlush = verb == "crash-after-naming";
        layer.killAfterRename = verb == "killed-after-rename";
        library->createAsset(r);
    }
}

class PhotoLibraryTest : public ::testing::Test {
protected:
    TempHome home;
    fs::path folder = home.pictures() / "Photos Library";
    fs::path database = folder / "library.sqlite";
    std::mutex logMutex;
    std::vector<std::string> logLines;
    // What every library of the test tells.
    PhotoLibrary::Log told{keep("INFO "), keep("ERROR ")};
    std::optional<PhotoLibrary> library{std::in_place, folder, testDisk(), told};

    PhotoLibrary::LogFn keep(const char* level)
    {
        return [this, level](std::string_view line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(std::string(level) + std::string(line));
        };
    }

    std::vector<std::string> log()
    {
        std::lock_guard lock(logMutex);
        return logLines;
    }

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
    // A photo of March 2025, named name, with its content's hash.
    std::string createPhoto(const std::string& bytes, const std::string& name,
                            std::optional<std::string> album = std::nullopt)
    {
        auto r = request(sourceFile(bytes, name), hexOf(bytes), std::move(album));
        r.creationDate = march2025();
        return library->createAsset(r);
    }
    std::set<std::string> originals() { return originalsIn(folder); }
    std::string pathOf(const std::string& id)
    {
        for (const auto& a : library->assets())
            if (a.localIdentifier == id)
                return a.path;
        return "";
    }
    // Reopened from disk, as at the next start.
    PhotoLibrary& reopen()
    {
        library.reset();
        return library.emplace(folder, testDisk(), told);
    }
};

TEST_F(PhotoLibraryTest, StandardLibraryIsInPictures) { EXPECT_EQ(PhotoLibrary::standardFolder(), folder); }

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
    EXPECT_EQ(assets[0].path, folderOf(*r.creationDate) + "/IMG_1.jpg");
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
    EXPECT_EQ(originals().size(), 3u);
}

// Originals kept as originals/<UUID>.jpg could not be found by a person,
// and no viewer showed an album.
TEST_F(PhotoLibraryTest, OriginalsByDateUnderTheirNamesAndAlbumsAsFoldersOfLinks)
{
    const std::string month = folderOf(march2025());
    const auto trip = library->createAlbum("Trip/2025: Spain");
    const auto first = createPhoto("first", "IMG_1234.jpg", trip);
    const auto second = createPhoto("second", "IMG_1234.jpg", trip); // another photo, the same name
    const auto third = createPhoto("third", "IMG_1234.jpg");

    // Without a creation date: the folder of the file's modification time.
    auto undated = request(sourceFile("undated", "VID_1.mp4"), hexOf("undated"));
    const TimePoint modified = std::chrono::sys_days{std::chrono::year{2019} / 7 / 15} + std::chrono::hours{12};
    fs::last_write_time(undated.file, fs::file_time_type::clock::from_sys(modified));
    const auto video = library->createAsset(undated);

    EXPECT_EQ(originals(),
              (std::set<std::string>{month + "/IMG_1234.jpg", month + "/IMG_1234 2.jpg", month + "/IMG_1234 3.jpg",
                                     folderOf(modified) + "/VID_1.mp4"}));
    EXPECT_EQ(pathOf(first), month + "/IMG_1234.jpg");
    EXPECT_EQ(pathOf(second), month + "/IMG_1234 2.jpg");
    EXPECT_EQ(pathOf(third), month + "/IMG_1234 3.jpg");
    EXPECT_EQ(pathOf(video), folderOf(modified) + "/VID_1.mp4");

    // The album's folder: its title made safe like a file name, one link
    // per member, numbered on a clash, each pointing at the original.
    const auto albumDir = folder / "Albums" / "Trip_2025_ Spain";
    const auto links = linksIn(albumDir);
    EXPECT_EQ(links,
              (std::map<std::string, std::string>{{"IMG_1234.jpg", "../../" + month + "/IMG_1234.jpg"},
                                                  {"IMG_1234 2.jpg", "../../" + month + "/IMG_1234 2.jpg"}}));
    EXPECT_EQ(readText(albumDir / "IMG_1234 2.jpg"), "second");

    // Joining an album later, a second album of the same title, deleting one.
    library->addAsset(third, trip);
    EXPECT_EQ(linksIn(albumDir).size(), 3u);
    const auto again = library->createAlbum("Trip/2025: Spain");
    library->addAsset(video, again);
    const auto againDir = folder / "Albums" / "Trip_2025_ Spain 2";
    EXPECT_EQ(linksIn(againDir),
              (std::map<std::string, std::string>{{"VID_1.mp4", "../../" + folderOf(modified) + "/VID_1.mp4"}}));
    const auto empty = library->createAlbum(".hidden");
    EXPECT_TRUE(fs::is_directory(folder / "Albums" / "file.hidden"));
    library->deleteAlbum(trip);
    EXPECT_FALSE(fs::exists(albumDir));
    EXPECT_EQ(originals().size(), 4u) << "deleting an album keeps its photos";

    // The folders survive a reopen as they are.
    reopen();
    EXPECT_TRUE(fs::is_directory(folder / "Albums" / "file.hidden"));
    EXPECT_EQ(linksIn(againDir).size(), 1u);
    EXPECT_FALSE(fs::exists(albumDir));
    EXPECT_TRUE(library->album(empty));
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
    EXPECT_EQ(originals().size(), 1u);
    EXPECT_EQ(library->albumAssets(trip), std::vector<std::string>{first}) << "once";
    EXPECT_EQ(linksIn(folder / "Albums" / "Trip").size(), 1u);
    EXPECT_TRUE(fs::exists(again)) << "the second copy is not taken";

    // Hashes in capitals name the same content; other content is new.
    std::string upper = hashA;
    for (char& c : upper)
        c = 'A';
    EXPECT_EQ(library->createAsset(request(again, upper)), first);
    EXPECT_NE(library->createAsset(request(again, hashB)), first);
    EXPECT_THROW(library->createAsset(request(sourceFile("x"), "../../etc")), PhotoLibraryError);
}

// The content guard answered with the asset of a deleted original: the
// phone was told "ok" and the photo never came back.
TEST_F(PhotoLibraryTest, DeletedOriginalComesBackWhenSentAgain)
{
    const auto trip = library->createAlbum("Trip");
    const auto id = createPhoto("the photo", "IMG_7.jpg", trip);
    const auto original = folder / pathOf(id);
    fs::remove(original);
    // Another photo of that name meanwhile: the name stays the missing one's.
    const auto other = createPhoto("another photo", "IMG_7.jpg");
    EXPECT_EQ(pathOf(other), folderOf(march2025()) + "/IMG_7 2.jpg");

    const auto resent = sourceFile("the photo", "IMG_7.jpg");
    auto r = request(resent, hexOf("the photo"));
    r.creationDate = march2025();
    EXPECT_EQ(library->createAsset(r), id) << "the same identifier";
    EXPECT_FALSE(fs::exists(resent)) << "the file was taken in";
    EXPECT_EQ(readText(original), "the photo") << "back where it was";
    EXPECT_EQ(library->assets().size(), 2u);
    EXPECT_EQ(library->albumAssets(trip), std::vector<std::string>{id}) << "albums kept";
    EXPECT_EQ(readText(folder / "Albums" / "Trip" / "IMG_7.jpg"), "the photo");

    // Its name taken by another file meanwhile: the next free one, and the
    // album's link follows it.
    fs::remove(original);
    writeText(original, "another picture");
    writeText(resent, "the photo");
    EXPECT_EQ(reopen().createAsset(r), id);
    const auto moved = pathOf(id);
    EXPECT_EQ(moved, folderOf(march2025()) + "/IMG_7 3.jpg");
    EXPECT_EQ(readText(folder / moved), "the photo");
    EXPECT_EQ(linksIn(folder / "Albums" / "Trip"),
              (std::map<std::string, std::string>{{"IMG_7 3.jpg", "../../" + moved}}));
    EXPECT_EQ(readText(original), "another picture");

    // Present again: a further send is a duplicate, and stays with the caller.
    writeText(resent, "the photo");
    EXPECT_EQ(library->createAsset(r), id);
    EXPECT_TRUE(fs::exists(resent));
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

// The journal files stayed behind after every run: the catalog was never closed.
TEST_F(PhotoLibraryTest, CleanCloseLeavesNoJournalFiles)
{
    createPhoto("a", "IMG_1.jpg", library->createAlbum("Trip"));
    EXPECT_TRUE(fs::exists(database.string() + "-wal")) << "open: the journal is in use";
    library->close();
    EXPECT_FALSE(fs::exists(database.string() + "-wal"));
    EXPECT_FALSE(fs::exists(database.string() + "-shm"));

    // Opened again by the next change, closed by going away.
    createPhoto("b", "IMG_2.jpg");
    library.reset();
    EXPECT_FALSE(fs::exists(database.string() + "-wal"));
    EXPECT_FALSE(fs::exists(database.string() + "-shm"));
    EXPECT_EQ(reopen().assets().size(), 2u);
    EXPECT_TRUE(log().empty()) << "a clean close leaves nothing to repair";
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

    auto& migrated = library.emplace(folder, testDisk(), told);
    EXPECT_EQ(migrated.authorizationStatus(), PhotoAuthorization::denied);
    const auto assets = migrated.assets();
    ASSERT_EQ(assets.size(), 2u);
    const TimePoint taken = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9};
    EXPECT_EQ(assets[0].localIdentifier, "A/L0/001");
    EXPECT_EQ(assets[0].originalFilename, "IMG_1.jpg");
    EXPECT_EQ(assets[0].path, folderOf(taken) + "/IMG_1.jpg") << "moved into the folder of its date";
    EXPECT_EQ(readText(folder / assets[0].path), "a");
    EXPECT_EQ(assets[0].creationDate, taken);
    EXPECT_EQ(assets[1].type, PhotoResourceType::video);
    EXPECT_FALSE(assets[1].creationDate);
    EXPECT_TRUE(assets[1].path.ends_with("/VID_2.mp4")) << assets[1].path;
    EXPECT_FALSE(fs::exists(folder / "originals"));
    const auto albums = migrated.allAlbums();
    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(albums[0].localIdentifier, "T/L0/040");
    EXPECT_EQ(albums[1].title, "Empty");
    EXPECT_EQ(migrated.albumAssets("T/L0/040"), (std::vector<std::string>{"B/L0/001", "A/L0/001"}));
    EXPECT_EQ(linksIn(folder / "Albums" / "Trip").size(), 2u);
    EXPECT_TRUE(fs::is_directory(folder / "Albums" / "Empty"));
    EXPECT_FALSE(fs::exists(folder / "library.json"));
    EXPECT_TRUE(fs::exists(folder / "library.json.migrated"));

    // Once: a later open (even with the JSON put back) carries nothing over again.
    migrated.createAsset(request(sourceFile("c")));
    fs::copy_file(folder / "library.json.migrated", folder / "library.json");
    EXPECT_EQ(reopen().assets().size(), 3u);
    EXPECT_EQ(library->allAlbums().size(), 2u);
    EXPECT_FALSE(fs::exists(folder / "library.json"));
}

// A library of the first version moves into the folders by date at its
// first open, identifiers, albums and hashes kept; killed in the middle of
// the moves, the next open finishes them, and no file is lost or doubled.
TEST_F(PhotoLibraryTest, FirstVersionLibraryMovesIntoFoldersByDateOnce)
{
    for (const int killBefore : {-1, 0, 2, 4}) {
        SCOPED_TRACE("killed before rename " + std::to_string(killBefore));
        library.reset();
        fs::remove_all(folder);
        fs::create_directories(folder / "originals");
        const std::string ids[] = {"0F8FAD5B-D9CB-469F-A165-70867728950E", "1F8FAD5B-D9CB-469F-A165-70867728950E",
                                   "2F8FAD5B-D9CB-469F-A165-70867728950E", "3F8FAD5B-D9CB-469F-A165-70867728950E"};
        const std::string names[] = {"IMG_1.jpg", "IMG_1.jpg", "VID_2.mp4", "a/b.jpg"};
        std::string sql = firstVersionSchema;
        const auto created = std::chrono::system_clock::to_time_t(march2025());
        for (int i = 0; i < 4; ++i) {
            const std::string stored = ids[i] + (i == 2 ? ".mp4" : ".jpg");
            writeText(folder / "originals" / stored, "photo " + std::to_string(i));
            sql += "INSERT INTO assets (identifier, file, kind, created, original_name, sha256) VALUES ('" + ids[i]
                + "/L0/001', '" + stored + "', 'photo', " + std::to_string(created) + ", '" + names[i] + "', "
                + (i == 3 ? "NULL" : "x'" + hexOf("photo " + std::to_string(i)) + "'") + ");";
        }
        sql += "INSERT INTO albums (identifier, title) VALUES ('T/L0/040', 'Trip');"
               "INSERT INTO album_assets (album, asset) VALUES (1, 2), (1, 3);";
        runSql(database, sql);
        // A crash of that version left an orphan and an unfinished copy there.
        const auto orphan = folder / "originals" / "4F8FAD5B-D9CB-469F-A165-70867728950E.jpg";
        writeText(orphan, "orphan");
        fs::last_write_time(orphan, fs::file_time_type::clock::from_sys(march2025()));
        writeText(folder / "originals" / ".tavro-copy-AbC123", "partial");

        if (killBefore >= 0) {
            EXPECT_TRUE(killed(runChild(folder, "open-killed-before-rename " + std::to_string(killBefore))));
        }
        const auto assets = reopen().assets(); // the first call opens the catalog
        const std::string month = folderOf(march2025());
        EXPECT_EQ(originals(),
                  (std::set<std::string>{month + "/IMG_1.jpg", month + "/IMG_1 2.jpg", month + "/VID_2.mp4",
                                         month + "/a_b.jpg", month + "/4F8FAD5B-D9CB-469F-A165-70867728950E.jpg"}));
        EXPECT_FALSE(fs::exists(folder / "originals"));
        ASSERT_EQ(assets.size(), 5u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(assets[i].localIdentifier, ids[i] + "/L0/001");
            EXPECT_EQ(readText(folder / assets[i].path), "photo " + std::to_string(i));
            EXPECT_EQ(tagOf(folder / assets[i].path), keepsAttributes(folder) ? ids[i] + "/L0/001" : "");
        }
        EXPECT_EQ(assets[4].localIdentifier, "4F8FAD5B-D9CB-469F-A165-70867728950E/L0/001");
        EXPECT_EQ(library->albumAssets("T/L0/040"), (std::vector<std::string>{ids[1] + "/L0/001", ids[2] + "/L0/001"}));
        EXPECT_EQ(linksIn(folder / "Albums" / "Trip"),
                  (std::map<std::string, std::string>{{"IMG_1 2.jpg", "../../" + month + "/IMG_1 2.jpg"},
                                                      {"VID_2.mp4", "../../" + month + "/VID_2.mp4"}}));
        // Hashes kept: the same content sent again is not stored twice.
        auto r = request(sourceFile("photo 1", "IMG_1.jpg"), hexOf("photo 1"));
        EXPECT_EQ(library->createAsset(r), ids[1] + "/L0/001");
        // Once.
        const auto before = library->assets();
        EXPECT_EQ(reopen().assets().size(), before.size());
        EXPECT_EQ(originals().size(), 5u);
    }
}

// An unreadable JSON catalog or a damaged database is set aside, never
// deleted, and the library's folders are entered again: identifiers from
// the files' attributes, albums from the album folders.
TEST_F(PhotoLibraryTest, UnusableCatalogIsSetAsideAndRebuiltFromTheFolders)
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
        reopen();
        library.reset();
        fs::remove_all(folder);
        library.emplace(folder, testDisk(), told);
        const auto trip = library->createAlbum("Trip");
        const auto kept = createPhoto("kept", "IMG_1.jpg", trip);
        const auto untagged = createPhoto("untagged", "IMG_2.jpg", trip);
        const std::string month = folderOf(march2025());
        library.reset();
        // A file system that keeps no attributes loses this one's identifier.
        ::removexattr((folder / month / "IMG_2.jpg").c_str(), "user.tavro.id");
        // An earlier version's original, and an unfinished copy.
        const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
        fs::create_directories(folder / "originals");
        writeText(folder / "originals" / (uuid + ".jpg"), "ours");
        writeText(folder / month / ".tavro-copy-unfinished", "partial");

        switch (c.damage) {
        case Damage::unreadableJson:
            fs::remove(database);
            writeText(folder / "library.json", "{ not json");
            break;
        case Damage::garbageDatabase:
            writeText(database, std::string(8192, 'x'));
            break;
        case Damage::damagedPage:
            // Many rows, so the tables span many pages; then one in the middle is overwritten.
            runSql(database,
                   "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
                   "INSERT INTO assets (identifier, file, kind, original_name, sha256) "
                   "SELECT hex(randomblob(16)), 'f' || x, 'photo', 'IMG.jpg', randomblob(32) FROM n;");
            overwriteMiddlePage(database);
            break;
        }
        logLines.clear();

        auto& rebuilt = library.emplace(folder, testDisk(), told);
        rebuilt.checkIntegrity();
        EXPECT_EQ(named(folder, c.aside).size(), 1u);
        const auto assets = rebuilt.assets();
        ASSERT_EQ(assets.size(), 3u);
        std::map<std::string, PhotoAsset> byPath;
        for (const auto& a : assets)
            byPath[a.path] = a;
        ASSERT_TRUE(byPath.count(month + "/IMG_1.jpg") && byPath.count(month + "/IMG_2.jpg"));
        if (keepsAttributes(folder)) {
            EXPECT_EQ(byPath[month + "/IMG_1.jpg"].localIdentifier, kept) << "the identifier the sync index knows";
        }
        EXPECT_NE(byPath[month + "/IMG_2.jpg"].localIdentifier, untagged) << "no attribute: a new one";
        EXPECT_TRUE(fs::exists(folder / month / ".tavro-copy-unfinished")) << "not an asset, and left alone";
        // The earlier version's original moved into the layout, its identifier from its name.
        const auto legacy = std::find_if(assets.begin(), assets.end(),
                                         [&](const PhotoAsset& a) { return a.localIdentifier == uuid + "/L0/001"; });
        ASSERT_NE(legacy, assets.end());
        EXPECT_EQ(readText(folder / legacy->path), "ours");
        EXPECT_FALSE(fs::exists(folder / "originals"));
        // The album, from its folder.
        const auto albums = rebuilt.allAlbums();
        ASSERT_EQ(albums.size(), 1u);
        EXPECT_EQ(albums[0].title, "Trip");
        if (keepsAttributes(folder)) {
            EXPECT_EQ(albums[0].localIdentifier, trip);
        }
        EXPECT_EQ(rebuilt.albumAssets(albums[0].localIdentifier).size(), 2u);
        // One line says what was set aside and what came back.
        const auto lines = log();
        const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("ERROR Set aside the damaged photo library catalog as ");
        });
        ASSERT_NE(line, lines.end());
        EXPECT_NE(line->find(c.aside), std::string::npos) << *line;
        EXPECT_TRUE(line->ends_with("3 asset(s) and 1 album(s) recovered")) << *line;
        // And it works on.
        rebuilt.createAsset(request(sourceFile("new")));
        EXPECT_EQ(reopen().assets().size(), 4u);
        EXPECT_EQ(named(folder, c.aside).size(), 1u);
    }
}

// After a damaged catalog was rebuilt without hashes, a re-send stored
// every photo a second time: 42 rows for 22 photos.
TEST_F(PhotoLibraryTest, ResentPhotosAfterARebuildAreNotStoredTwice)
{
    const auto album = library->createAlbum("Android Camera");
    std::vector<std::string> ids;
    for (int i = 0; i < 22; ++i)
        ids.push_back(createPhoto("photo number " + std::to_string(i), "IMG_" + std::to_string(i) + ".jpg", album));
    library.reset();
    writeText(database, std::string(8192, 'x'));

    // Sent again at once, before the rebuilt catalog has taken its hashes
    // in the background, then once more when it has.
    for (int round = 0; round < 2; ++round) {
        auto& rebuilt = reopen();
        const auto resentAlbum = rebuilt.albums("Android Camera").at(0).localIdentifier;
        for (int i = 0; i < 22; ++i) {
            const auto id =
                createPhoto("photo number " + std::to_string(i), "IMG_" + std::to_string(i) + ".jpg", resentAlbum);
            if (keepsAttributes(folder)) {
                EXPECT_EQ(id, ids[i]);
            }
        }
        EXPECT_EQ(rebuilt.assets().size(), 22u);
        EXPECT_EQ(originals().size(), 22u);
        EXPECT_EQ(rebuilt.albumAssets(resentAlbum).size(), 22u);
    }
}

// The rebuilt catalog's hashes: taken when idle, or for the candidates of a
// file's size when that file arrives; two copies of one content on the disk
// stay two assets.
TEST_F(PhotoLibraryTest, RebuildTakesTheHashesItLacks)
{
    library.reset();
    const std::string month = folderOf(march2025());
    fs::create_directories(folder / month);
    writeText(folder / month / "a.jpg", "aaaa");
    writeText(folder / month / "b.jpg", "bbbb");
    writeText(folder / month / "b copy.jpg", "bbbb");
    writeText(folder / month / "c.jpg", "cc");

    std::optional<PhotoCatalog> catalog(std::in_place, folder, testDisk());
    EXPECT_EQ(catalog->report().recoveredAssets, 4u);
    EXPECT_TRUE(catalog->hasUnhashed());
    // An arrival of b's content finds its twin among those of its size.
    PhotoCatalog::Arrival b;
    b.sha256 = Sha256::hash(std::span(reinterpret_cast<const std::uint8_t*>("bbbb"), 4));
    b.size = 4;
    b.name = "b.jpg";
    const auto found = catalog->place(b);
    ASSERT_TRUE(found.existing);
    PhotoCatalog::Arrival c = b;
    c.sha256 = Sha256::hash(std::span(reinterpret_cast<const std::uint8_t*>("cc"), 2));
    c.size = 2;
    EXPECT_TRUE(catalog->place(c).existing);

    std::atomic<bool> stop = false;
    while (catalog->hashUnhashed(stop)) {}
    EXPECT_FALSE(catalog->hasUnhashed());
    catalog.reset();
    library.emplace(folder, testDisk(), told);
    EXPECT_EQ(library->assets().size(), 4u) << "the copy on the disk stays an asset";
    const auto a = sourceFile("aaaa", "a.jpg");
    auto r = request(a, hexOf("aaaa"));
    const auto ida = library->createAsset(r);
    EXPECT_EQ(pathOf(ida), month + "/a.jpg");
    EXPECT_TRUE(fs::exists(a)) << "a duplicate";

    // Stopped: nothing is stored, and it gives way at once.
    library.reset();
    writeText(database, "x");
    catalog.emplace(folder, testDisk());
    stop = true;
    EXPECT_TRUE(catalog->hashUnhashed(stop));
    EXPECT_TRUE(catalog->hasUnhashed());
}

// A crash between naming an original and committing its row left the
// file in the library for good, a duplicate at the next rebuild.
TEST_F(PhotoLibraryTest, CrashBetweenNamingAndCommittingIsSettledAtTheNextOpen)
{
    library.reset();
    const auto a = sourceFile("content a", "IMG_1.jpg");
    const auto copyOfA = sourceFile("content a", "IMG_1 copy.jpg");
    const auto b = sourceFile("content b", "IMG_2.jpg");
    // A filed and committed; then a copy of A (sent without a hash, so it
    // is not recognised) named but never committed.
    ASSERT_EQ(runChild(folder, "import " + a.string() + " " + hexOf("content a")), 0);
    fs::rename(copyOfA, home.root() / "IMG_1.jpg");
    EXPECT_TRUE(killed(runChild(folder, "crash-after-naming " + (home.root() / "IMG_1.jpg").string())));
    const std::string month = folderOf(march2025());
    EXPECT_EQ(originals(), (std::set<std::string>{month + "/IMG_1.jpg", month + "/IMG_1 2.jpg"}));
    const std::string settled = "INFO Settled the photo library in " + folder.string() + " after an unclean stop: ";

    EXPECT_EQ(reopen().assets().size(), 1u);
    EXPECT_EQ(originals(), (std::set<std::string>{month + "/IMG_1.jpg"})) << "the copy of A went";
    EXPECT_EQ(log(),
              std::vector<std::string>{settled
                                       + "0 file(s) without a catalog entry entered, "
                                         "1 copy(ies) of photos already held removed"});

    // B named but never committed: entered.
    library.reset();
    logLines.clear();
    EXPECT_TRUE(killed(runChild(folder, "crash-after-naming " + b.string() + " " + hexOf("content b"))));
    const auto assets = reopen().assets();
    EXPECT_EQ(originals(), (std::set<std::string>{month + "/IMG_1.jpg", month + "/IMG_2.jpg"}));
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[1].path, month + "/IMG_2.jpg");
    EXPECT_EQ(log(),
              std::vector<std::string>{settled
                                       + "1 file(s) without a catalog entry entered, "
                                         "0 copy(ies) of photos already held removed"});
    // Held now, with its hash: sent again, it is not stored twice.
    writeText(b, "content b");
    EXPECT_EQ(library->createAsset(request(b, hexOf("content b"))), assets[1].localIdentifier);
    EXPECT_EQ(reopen().assets().size(), 2u);
    EXPECT_EQ(log().size(), 1u) << "settled once";
}

// Killed right after the original was named in the library: it kept the
// staged file's 0600 for good (the next open enters it, a re-send finds it
// present). It has the mode of a file the user creates before its name.
TEST_F(PhotoLibraryTest, KilledRightAfterNamingLeavesTheOriginalWithTheUserMode)
{
    library.reset();
    const mode_t old = ::umask(022);
    const auto a = sourceFile("content a", "IMG_1.jpg");
    ::chmod(a.c_str(), 0600);
    EXPECT_TRUE(killed(runChild(folder, "killed-after-rename " + a.string() + " " + hexOf("content a"))));
    ::umask(old);
    const auto original = folder / folderOf(march2025()) / "IMG_1.jpg";
    ASSERT_EQ(readText(original), "content a");
    struct stat st {};
    ASSERT_EQ(::stat(original.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << std::oct << (st.st_mode & 07777);
}

// Killed after naming an original, before flushing its folder: the next
// open entered it, and a re-send of it was answered "held" while its name
// (and the new month's) was still not on the disk, which a power cut then
// took. What settling enters is flushed before it counts.
TEST_F(PhotoLibraryTest, SettledOriginalsAreOnTheDiskBeforeTheyCount)
{
    library->assets(); // the library folder itself is made and flushed
    library.reset();
    const auto b = sourceFile("content b", "IMG_2.jpg");
    EXPECT_TRUE(killed(runChild(folder, "crash-after-naming " + b.string() + " " + hexOf("content b"))));
    const auto month = folder / folderOf(march2025());
    ASSERT_TRUE(fs::exists(month / "IMG_2.jpg"));

    RecordingFileLayer layer;
    using Call = RecordingFileLayer::Call;
    ASSERT_EQ(reopen().assets().size(), 1u);
    for (auto dir = month; dir != folder.parent_path(); dir = dir.parent_path())
        EXPECT_GE(layer.count(Call::flushFolder, dir), 1u) << dir;
}

// An SD card or USB stick keeps neither attributes nor links: the library
// works there all the same, its albums in the catalog only, and a rebuild
// recovers every photo (with new identifiers) and still stores nothing twice.
TEST_F(PhotoLibraryTest, OnADriveWithoutAttributesOrLinks)
{
    ExfatDrive drive(home.root());
    if (!drive.mounted())
        GTEST_SKIP() << drive.skipReason();
    const auto onDrive = drive.root() / "Photos Library";
    std::optional<PhotoLibrary> lib(std::in_place, onDrive, testDisk());
    const auto trip = lib->createAlbum("Trip");
    for (int i = 0; i < 3; ++i) {
        auto r =
            request(sourceFile("photo " + std::to_string(i), "IMG_1.jpg"), hexOf("photo " + std::to_string(i)), trip);
        r.creationDate = march2025();
        lib->createAsset(r);
    }
    const std::string month = folderOf(march2025());
    EXPECT_EQ(originalsIn(onDrive),
              (std::set<std::string>{month + "/IMG_1.jpg", month + "/IMG_1 2.jpg", month + "/IMG_1 3.jpg"}));
    EXPECT_EQ(lib->albumAssets(trip).size(), 3u);
    EXPECT_TRUE(linksIn(onDrive / "Albums" / "Trip").empty());
    lib.reset();
    EXPECT_FALSE(fs::exists(onDrive / "library.sqlite-wal"));

    writeText(onDrive / "library.sqlite", std::string(8192, 'x'));
    lib.emplace(onDrive, testDisk());
    EXPECT_EQ(lib->assets().size(), 3u);
    auto r = request(sourceFile("photo 1", "IMG_1.jpg"), hexOf("photo 1"));
    lib->createAsset(r);
    EXPECT_EQ(lib->assets().size(), 3u);
    EXPECT_TRUE(fs::exists(r.file)) << "a duplicate stays with the caller";
    lib.reset();
}

TEST_F(PhotoLibraryTest, FailedCommitLeavesNoStrayOriginal)
{
    const auto trip = library->createAlbum("Trip");
    const auto kept = library->createAsset(request(sourceFile("kept", "kept.jpg")));
    runSql(database, failingCommits);

    const auto source = sourceFile("keep me");
    EXPECT_THROW(library->createAsset(request(source, hashA, trip)), PhotoLibraryError);
    EXPECT_EQ(readText(source), "keep me") << "the caller still has its file";
    EXPECT_EQ(originals().size(), 1u);
    EXPECT_EQ(library->assets().size(), 1u);
    EXPECT_TRUE(library->albumAssets(trip).empty());
    EXPECT_TRUE(linksIn(folder / "Albums" / "Trip").empty());

    // The source is missing: nothing moves, nothing is recorded.
    EXPECT_THROW(library->createAsset(request(home.root() / "missing.jpg")), PhotoLibraryError);

    runSql(database, "DROP TRIGGER doom;");
    const auto id = library->createAsset(request(source, hashA, trip));
    EXPECT_EQ(reopen().albumAssets(trip), std::vector<std::string>{id});
    EXPECT_EQ(library->assets().size(), 2u);
    EXPECT_EQ(originals().size(), 2u);
    EXPECT_NE(id, kept);
}

// Phones and the USB import file at the same time, some of the same
// content, many under the same name.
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
                    auto r = request(sourceFile(name, name), hash, album);
                    r.originalFilename = "IMG_" + std::to_string(i) + ".jpg";
                    library->createAsset(r);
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
    std::set<std::string> ids, paths;
    for (const auto& a : assets) {
        ids.insert(a.localIdentifier);
        paths.insert(a.path);
    }
    EXPECT_EQ(ids.size(), assets.size());
    EXPECT_EQ(paths, originals());
    EXPECT_EQ(reopen().albumAssets(trip).size(), std::size_t(threads * each / 2 + 1));
    EXPECT_EQ(linksIn(folder / "Albums" / "Trip").size(), std::size_t(threads * each / 2 + 1));
}

// /dev/shm is a different file system on most Linux systems: the move
// becomes a flushed copy, and the source goes only once the catalog holds it.
TEST_F(PhotoLibraryTest, MoveAcrossFileSystems)
{
    std::string tmpl = "/dev/shm/tavro-test-XXXXXX";
    struct stat shm {
    }, here{};
    if (!fs::is_directory("/dev/shm") || !mkdtemp(tmpl.data()))
        GTEST_SKIP() << "no /dev/shm";
    const fs::path other = tmpl;
    struct Cleanup {
        fs::path p;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } cleanup{other};
    fs::create_directories(folder);
    if (::stat(other.c_str(), &shm) != 0 || ::stat(folder.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system";

    auto r = request(other / "a.jpg");
    writeText(r.file, "across");
    const auto id = library->createAsset(r);
    EXPECT_FALSE(fs::exists(r.file));
    EXPECT_EQ(readText(folder / library->assets()[0].path), "across");
    EXPECT_TRUE(library->assets()[0].path.ends_with("/a.jpg"));

    // A name taken: the next free one. A commit that fails: the copy goes,
    // the source stays.
    writeText(r.file, "again");
    EXPECT_TRUE(library->createAsset(r) != id);
    EXPECT_TRUE(library->assets()[1].path.ends_with("/a 2.jpg"));
    writeText(r.file, "once more");
    runSql(database, failingCommits);
    EXPECT_THROW(library->createAsset(r), PhotoLibraryError);
    EXPECT_EQ(readText(r.file), "once more");
    EXPECT_EQ(originals().size(), 2u);
}

// Once createAsset returns the asset survives a power cut: the original's
// bytes flushed before it is named in the library, the folder flushed
// after. A flush that fails is a failed change. Across file systems
// (injected here) the move is a flushed copy.
TEST_F(PhotoLibraryTest, OriginalsAreOnTheDiskBeforeTheChangeSucceeds)
{
    const auto month = folder / folderOf(march2025());
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "across file systems" : "rename");
        RecordingFileLayer layer;
        if (across)
            layer.beforeRename = [&](const fs::path& from, const fs::path& to) {
                return to.parent_path() == month || from.parent_path() == month ? EXDEV : 0;
            };
        auto r = request(sourceFile(across ? "across" : "here"));
        r.creationDate = march2025();
        struct stat before {};
        ::stat(r.file.c_str(), &before);
        library->createAsset(r);
        EXPECT_FALSE(fs::exists(r.file));
        const auto assets = library->assets();
        const auto original = folder / assets.back().path;
        EXPECT_EQ(original.parent_path(), month);
        EXPECT_EQ(layer.durabilityFault(original), "");
        struct stat after {};
        ::stat(original.c_str(), &after);
        EXPECT_EQ(after.st_ino == before.st_ino, !across);

        auto kept = request(sourceFile("kept"));
        kept.creationDate = march2025();
        layer.failNextFlush(month, EIO);
        EXPECT_THROW(library->createAsset(kept), PhotoLibraryError);
        EXPECT_EQ(readText(kept.file), "kept") << "the caller still has its file";
        EXPECT_EQ(library->assets().size(), assets.size());
        EXPECT_EQ(originals().size(), assets.size());
    }
}
