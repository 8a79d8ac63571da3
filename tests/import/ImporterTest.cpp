/*
 * Runs an Importer against a temporary home and checks where a received file ends up: in the photo
 * library, in the folder tree, in both or in neither. A test builds a World, writes a file, hands
 * it with its meta to importFile, then inspects the result, the library, the tree and the staging
 * folder. A Photos failure turns into a folder save with a note, or into an ImportError if the
 * folder fails as well, while a failure of a chosen folder arrives as std::system_error. Staging
 * belongs to the home and is keyed by hash, so all worlds of one test share it. Tests on flushes
 * and modes set up a RecordingFileLayer before the import it watches.
 */
#include "import/Importer.h"
#include "ImportFixture.h"
#include "platform/FileCopy.h"
#include "platform/PhotoLibrary.h"
#include "platform/SafeName.h"
#include "state/SupportFolder.h"
#include "support/RecordingFileLayer.h"

#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

// Compared with the importer's own words, as the start of notes and errors and once as part of a
// complete note, so a change of wording there has to be made here too.
const std::string accessText =
    "Tavro doesn't have access to Photos. Allow it in System Settings → Privacy & Security → Photos.";

// rfind with position 0 can match only at the start, so the rest of the string isn't searched. An
// empty prefix matches any string, so a case that expects no text needs a check of its own.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Tells a move from a copy: a renamed or hard-linked file keeps its inode, a copy gets another.
// Gives 0 if the path can't be read.
ino_t inodeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// GoogleTest constructs this anew for each test, so no files or library state pass from one test
// to the next. Within a test, the worlds share the home, the incoming folder and staging.
class ImporterTest : public ::testing::Test {
protected:
    // Has to stay above incoming, whose initializer calls home.root(): members are initialized in
    // the order they are declared.
    TempHome home;
    fs::path incoming = home.root() / "in";
    PairedDevice pixel = deviceNamed("Pixel 8");

    // One world per case: its own library and folder tree.
    struct World {
        fs::path dir;
        std::shared_ptr<PhotoLibrary> library;
        std::unique_ptr<Importer> importer;
        ImportSettings settings;
    };

    // The name becomes a folder under the home, so it must be unique within a test, or two worlds
    // would share one library and tree. Albums are off here; tests about them switch the mode on.
    World world(const std::string& name)
    {
        World w;
        w.dir = home.root() / name;
        w.library = std::make_shared<PhotoLibrary>(w.dir / "Photos Library", testDisk());
        w.importer = std::make_unique<Importer>(w.library);
        w.settings.folder = w.dir / "Tree";
        w.settings.albumMode = AlbumMode::none;
        return w;
    }

    // Where the importer stages the content of this meta. It depends on the hash alone, not on the
    // world, so equal bytes in two worlds lead to the same path.
    fs::path stagingFor(const IncomingMeta& meta) { return home.folders().stagingDirectory() / meta.hash; }
};

// Runs the importer through a table of destinations, asset kinds and obstacles. Each case states
// the outcome, the places that must hold the file and how the note begins, and one loop body
// checks them all.
TEST_F(ImporterTest, RoutingAndFallbacks)
{
    // Broken means that access isn't refused but the library can't be stored, which gives a note
    // other than the one for denied access.
    enum class Library { authorized, denied, broken };
    // nothingSaved is the ImportError for Photos and the folder both failing; folderError is the
    // std::system_error for a chosen folder that can't be written, with no fallback to Photos.
    enum class Outcome { saved, nothingSaved, folderError };
    struct Case {
        const char* what;
        Destination destination;
        AssetKind kind;
        ScreenshotDestination screenshots;
        Library library;
        bool folderWritable;
        Outcome outcome;
        bool inPhotos, inFolder;
        std::string notePrefix; // "" for no note
    } const cases[] = {
        {"photos", Destination::photos, AssetKind::photo, ScreenshotDestination::folder, Library::authorized, true,
         Outcome::saved, true, false, ""},
        {"photos denied falls back to the folder", Destination::photos, AssetKind::photo, ScreenshotDestination::folder,
         Library::denied, true, Outcome::saved, false, true, accessText},
        {"photos failing falls back to the folder", Destination::photos, AssetKind::video,
         ScreenshotDestination::folder, Library::broken, true, Outcome::saved, false, true,
         "Photos couldn't import the file: "},
        {"photos denied and folder unwritable", Destination::photos, AssetKind::photo, ScreenshotDestination::folder,
         Library::denied, false, Outcome::nothingSaved, false, false, ""},
        {"folder", Destination::folder, AssetKind::photo, ScreenshotDestination::folder, Library::authorized, true,
         Outcome::saved, false, true, ""},
        {"folder unwritable", Destination::folder, AssetKind::photo, ScreenshotDestination::folder, Library::authorized,
         false, Outcome::folderError, false, false, ""},
        {"both", Destination::both, AssetKind::photo, ScreenshotDestination::folder, Library::authorized, true,
         Outcome::saved, true, true, ""},
        {"both, photos denied", Destination::both, AssetKind::photo, ScreenshotDestination::folder, Library::denied,
         true, Outcome::saved, false, true, accessText},
        {"both, folder unwritable: photos not tried", Destination::both, AssetKind::photo,
         ScreenshotDestination::folder, Library::authorized, false, Outcome::folderError, false, false, ""},
        {"screenshot to the folder despite photos", Destination::photos, AssetKind::screenshot,
         ScreenshotDestination::folder, Library::denied, true, Outcome::saved, false, true, ""},
        {"screenshot to photos never both", Destination::both, AssetKind::screenshot, ScreenshotDestination::photos,
         Library::authorized, true, Outcome::saved, true, false, ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = world("case" + std::to_string(i));
        // The increment comes after the world is named, so both use one number: the first round
        // has "case0" and "content of case 0". Different bytes give different hashes, which keeps
        // the staging paths of the cases apart.
        const std::string bytes = "content of case " + std::to_string(i++);
        w.settings.destination = c.destination;
        w.settings.screenshots = c.screenshots;
        // Authorized cases set nothing: the status starts as notDetermined and the first save is
        // granted, as FirstSaveAsksOnceAndIsGranted shows.
        if (c.library == Library::denied)
            w.library->setAuthorizationStatus(PhotoAuthorization::denied);
        // A plain file at the library's path keeps a folder from being made there. This relies on
        // world() not having created the library folder yet.
        if (c.library == Library::broken)
            makeFile(w.dir, "Photos Library", "a file where the library goes");
        // The same trick for the tree. Unlike removed write permission, a file in the way also
        // stops a test run as root.
        if (!c.folderWritable)
            makeFile(w.dir, "Tree", "a file where the tree goes");

        auto meta = metaFor("IMG_1.jpg", bytes, c.kind);
        const auto file = makeFile(incoming, "upload.part", bytes);
        std::optional<ImportResult> result;
        std::string error;
        try {
            result = w.importer->importFile(file, meta, pixel, w.settings);
        } catch (const ImportError& e) {
            // The outcome is compared inside the handler, so an exception in a case that expects a
            // save, or the other kind of failure, fails with its message shown.
            EXPECT_EQ(c.outcome, Outcome::nothingSaved) << e.what();
            EXPECT_EQ(e.errorCase(), ImportError::Case::nothingSaved);
            error = e.what();
            // The Photos reason comes first, then the folder's. Only the case with denied access
            // and an unwritable folder expects this error, so the access text can be fixed here.
            EXPECT_TRUE(
                startsWith(error, accessText + " Saving to the folder also failed: Couldn't create the folder "))
                << error;
        } catch (const std::system_error& e) {
            EXPECT_EQ(c.outcome, Outcome::folderError) << e.what();
            error = e.what();
            EXPECT_TRUE(startsWith(error, "Couldn't create the folder ")) << error;
        }
        // Covers what the handlers can't: an import that returns normally although the case
        // expects a failure.
        EXPECT_EQ(result.has_value(), c.outcome == Outcome::saved) << error;

        // With a file in place of its folder, the broken library isn't queried. Its case expects
        // nothing in Photos, so an empty list stands for it.
        const auto assets = c.library == Library::broken ? std::vector<PhotoAsset>{} : w.library->assets();
        EXPECT_EQ(assets.size(), c.inPhotos ? 1u : 0u);
        if (result) {
            EXPECT_EQ(result->photosID.has_value(), c.inPhotos);
            // The size check above is an EXPECT and lets the test go on after a mismatch, so
            // assets[0] needs its own guard.
            if (c.inPhotos && !assets.empty()) {
                EXPECT_EQ(*result->photosID, assets[0].localIdentifier);
            }
            EXPECT_EQ(result->filePath.has_value(), c.inFolder);
            if (result->filePath) {
                EXPECT_EQ(readText(*result->filePath), bytes);
            }
            // "" has to be handled apart, since startsWith would accept any note for it.
            if (c.notePrefix.empty()) {
                EXPECT_FALSE(result->note) << *result->note;
            } else {
                ASSERT_TRUE(result->note);
                EXPECT_TRUE(startsWith(*result->note, c.notePrefix)) << *result->note;
                EXPECT_TRUE(result->note->ends_with(" Saved to the folder instead.")) << *result->note;
            }
        }
        // Only "photos denied falls back to the folder" meets all four conditions. There the whole
        // note is compared, which also fixes what stands between its two sentences; the other
        // cases check just the beginning and the end.
        if (c.library == Library::denied && c.destination == Destination::photos && c.folderWritable
            && c.kind == AssetKind::photo) {
            EXPECT_EQ(*result->note, accessText + " Saved to the folder instead.");
        }
        // This holds for the failing cases too: once the file has been taken over, an import that
        // saves nothing still doesn't leave it behind.
        EXPECT_FALSE(fs::exists(file)) << "the caller's file is consumed";
        EXPECT_FALSE(fs::exists(stagingFor(meta)));
    }
}

TEST_F(ImporterTest, FolderOnlyNeverAsksForPhotos)
{
    auto w = world("folder");
    w.settings.destination = Destination::folder;
    // An album is asked for on purpose: with the folder as the only destination, even that must
    // not touch Photos.
    w.settings.albumMode = AlbumMode::single;
    const auto result = w.importer->importFile(makeFile(incoming, "f", "x"), metaFor("p.jpg", "x"), pixel, w.settings);
    EXPECT_TRUE(result.filePath);
    EXPECT_EQ(w.library->authorizationStatus(), PhotoAuthorization::notDetermined);
    // Not even an empty library folder may appear, so the import didn't set up the library on the
    // way.
    EXPECT_FALSE(fs::exists(w.dir / "Photos Library"));
}

TEST_F(ImporterTest, FirstSaveAsksOnceAndIsGranted)
{
    auto w = world("ask");
    EXPECT_EQ(w.library->authorizationStatus(), PhotoAuthorization::notDetermined);
    w.importer->importFile(makeFile(incoming, "f", "x"), metaFor("p.jpg", "x"), pixel, w.settings);
    EXPECT_EQ(w.library->authorizationStatus(), PhotoAuthorization::authorized);
    // Limited access is enough to go on, while restricted is refused with an ImportError just as a
    // missing permission would be.
    w.library->setAuthorizationStatus(PhotoAuthorization::limited);
    EXPECT_NO_THROW(w.importer->ensurePhotosAccess());
    w.library->setAuthorizationStatus(PhotoAuthorization::restricted);
    EXPECT_THROW(w.importer->ensurePhotosAccess(), ImportError);
}

TEST_F(ImporterTest, Albums)
{
    // Only a truly empty name is replaced, by "Android Camera"; two spaces are a name and stay as
    // they are. In perDevice mode albumName is ignored, so "Trip" must not appear, and the slash
    // in "Pixel/8" stays in the title.
    struct Case {
        const char* what;
        AlbumMode mode;
        std::string albumName;
        std::string deviceName;
        std::optional<std::string> album; // none: no album at all
    } const cases[] = {
        {"none", AlbumMode::none, "Trip", "Pixel 8", std::nullopt},
        {"single", AlbumMode::single, "Trip", "Pixel 8", "Trip"},
        {"single, empty name", AlbumMode::single, "", "Pixel 8", "Android Camera"},
        {"single, spaces kept", AlbumMode::single, "  ", "Pixel 8", "  "},
        {"per device", AlbumMode::perDevice, "Trip", "Pixel/8", "Pixel/8"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = world("albums" + std::to_string(i++));
        w.settings.albumMode = c.mode;
        w.settings.albumName = c.albumName;
        const auto result = w.importer->importFile(makeFile(incoming, "f", c.what), metaFor("p.jpg", c.what),
                                                   deviceNamed(c.deviceName), w.settings);
        const auto albums = w.library->allAlbums();
        // An ASSERT, because albums[0] is read below. In the "none" case it proves that no album
        // was made at all.
        ASSERT_EQ(albums.size(), c.album ? 1u : 0u);
        if (c.album) {
            EXPECT_EQ(albums[0].title, *c.album);
            EXPECT_EQ(w.library->albumAssets(albums[0].localIdentifier), std::vector<std::string>{*result.photosID});
        }
    }
}

TEST_F(ImporterTest, AlbumsAreReusedAndRecreatedWhenDeleted)
{
    auto w = world("reuse");
    w.settings.albumMode = AlbumMode::single;
    w.settings.albumName = "Android Camera";
    const auto existing = w.library->createAlbum("Android Camera");
    w.library->createAlbum("Android Camera"); // a second of the same title: the first wins
    w.library->createAlbum("android camera"); // titles match exactly

    // The text serves as content and as name, so "a" becomes a.jpg holding "a". Different texts
    // are different assets, and the returned identifier is what the album checks compare.
    auto import = [&](const std::string& bytes) {
        return *w.importer
                    ->importFile(makeFile(incoming, "f", bytes), metaFor(bytes + ".jpg", bytes), pixel, w.settings)
                    .photosID;
    };
    const auto a = import("a");
    const auto b = import("b");
    ASSERT_TRUE(w.library->album(existing));
    // The extra parentheses are needed: the preprocessor would take the comma between a and b for
    // one between macro arguments.
    EXPECT_EQ(w.library->albumAssets(existing), (std::vector<std::string>{a, b}));
    // Still the three albums made above, so neither import added one.
    EXPECT_EQ(w.library->allAlbums().size(), 3u);

    // Deleted in the library while running: the cache finds nothing, the
    // search finds the other one of that title.
    w.library->deleteAlbum(existing);
    import("c");
    auto titled = w.library->albums("Android Camera");
    // Two albums had this title and one is deleted, so exactly one may be left. A count of two
    // would mean that the import made a new album instead of finding the remaining one.
    ASSERT_EQ(titled.size(), 1u);
    EXPECT_EQ(w.library->albumAssets(titled[0].localIdentifier).size(), 1u);
    // And with none left, a new one is made.
    w.library->deleteAlbum(titled[0].localIdentifier);
    import("d");
    titled = w.library->albums("Android Camera");
    ASSERT_EQ(titled.size(), 1u);
    // Just the asset of "d": the new album starts empty and doesn't take over what the deleted
    // ones held.
    EXPECT_EQ(w.library->albumAssets(titled[0].localIdentifier).size(), 1u);
}

// Eight threads import at once while the album doesn't exist yet. If looking it up and creating it
// were not one step for them, several albums called "Trip" could result.
TEST_F(ImporterTest, OverlappingFirstImportsShareOneNewAlbum)
{
    auto w = world("overlap");
    w.settings.albumMode = AlbumMode::single;
    w.settings.albumName = "Trip";
    constexpr int count = 8;
    std::vector<IncomingMeta> metas;
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        // Each file gets its own content, so no two are treated as the same asset and the final
        // counts must reach 8. All are written before the first thread starts.
        const std::string bytes = "photo " + std::to_string(i);
        metas.push_back(metaFor("IMG.jpg", bytes));
        files.push_back(makeFile(incoming, "f" + std::to_string(i), bytes));
    }
    std::vector<std::thread> threads;
    // The threads only count their failures and the main thread checks the sum after joining. An
    // exception that left a thread function would end the whole test program, hence the catch for
    // everything.
    std::atomic<int> failures = 0;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            try {
                if (!w.importer->importFile(files[i], metas[i], pixel, w.settings).photosID)
                    ++failures;
            } catch (...) {
                ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    const auto albums = w.library->allAlbums();
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(w.library->albumAssets(albums[0].localIdentifier).size(), std::size_t(count));
    EXPECT_EQ(w.library->assets().size(), std::size_t(count));
}

// After a crash before the index was saved, a phone sends its files again:
// each was stored a second time.
TEST_F(ImporterTest, ContentSentAgainIsTheSameAsset)
{
    auto w = world("again");
    w.settings.albumMode = AlbumMode::single;
    const auto meta = metaFor("IMG_1.jpg", "the same photo");
    const auto first = w.importer->importFile(makeFile(incoming, "f", "the same photo"), meta, pixel, w.settings);
    // The second import asks for another album, so the test can tell apart storing the photo
    // again, which must not happen, and adding it to an album, which must.
    w.settings.albumName = "Trip";
    const auto file = makeFile(incoming, "f", "the same photo");
    const auto second = w.importer->importFile(file, meta, pixel, w.settings);
    ASSERT_TRUE(first.photosID && second.photosID);
    EXPECT_EQ(*second.photosID, *first.photosID);
    EXPECT_FALSE(second.note);
    EXPECT_EQ(w.library->assets().size(), 1u);
    const auto original = w.library->folder() / w.library->assets()[0].path;
    EXPECT_TRUE(fs::exists(original));
    // "IMG_1 2.jpg" beside the first original would be the trace of a second stored copy, which
    // the asset count alone might not show.
    EXPECT_FALSE(fs::exists(fs::path(original).replace_filename("IMG_1 2.jpg"))) << "no second original";
    EXPECT_FALSE(fs::exists(file)) << "the caller's file is consumed";
    EXPECT_FALSE(fs::exists(stagingFor(meta)));
    const auto trip = w.library->albums("Trip");
    ASSERT_EQ(trip.size(), 1u);
    // The asset stored the first time is now in "Trip": known content skips the storing but not
    // the album.
    EXPECT_EQ(w.library->albumAssets(trip[0].localIdentifier), std::vector<std::string>{*first.photosID});
}

TEST_F(ImporterTest, ResourceTypesAndDates)
{
    auto w = world("types");
    auto video = metaFor("clip.mp4", "v", AssetKind::video);
    video.taken = utc(2026, 3, 1);
    auto shot = metaFor("shot.png", "s", AssetKind::screenshot);
    // Sends the screenshot to Photos, so that both files end up as assets of one library.
    w.settings.screenshots = ScreenshotDestination::photos;
    w.importer->importFile(makeFile(incoming, "v", "v"), video, pixel, w.settings);
    w.importer->importFile(makeFile(incoming, "s", "s"), shot, pixel, w.settings);
    const auto assets = w.library->assets();
    ASSERT_EQ(assets.size(), 2u);
    // The assets are read in the order of the two imports, the video first.
    EXPECT_EQ(assets[0].type, PhotoResourceType::video);
    EXPECT_EQ(assets[0].creationDate, utc(2026, 3, 1));
    EXPECT_EQ(assets[0].originalFilename, "clip.mp4");
    // A screenshot is stored as an ordinary photo; the resource type has only to tell it from a
    // video here.
    EXPECT_EQ(assets[1].type, PhotoResourceType::photo);
    // The screenshot's meta has no taken date, and the asset then has none either, rather than the
    // time of the import.
    EXPECT_FALSE(assets[1].creationDate);
}

TEST_F(ImporterTest, StagingIsCleanedAndNamesStayInside)
{
    // Left over from a crash: a staging folder of an earlier version, with
    // or without its file, or a staged file.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> leave;
    } leftovers[] = {
        {"folder with a file", [](const fs::path& p) { makeFile(p, "old.jpg", "old"); }},
        {"empty folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"file", [](const fs::path& p) { makeFile(p.parent_path(), p.filename().string(), "old"); }},
    };
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.what);
        auto w = world(std::string("staging-") + leftover.what);
        w.settings.destination = Destination::folder;
        // The slash is the point of this name: taken literally, it would put b.jpg into a folder
        // "a". The content differs per leftover and with it the hash, so each round has a staging
        // path of its own.
        auto meta = metaFor("a/b.jpg", std::string("usb ") + leftover.what);
        meta.taken = utc(2026, 3, 15);
        // The leftover is put exactly where this import will stage its file, as a folder or as a
        // file, so the importer has to clear either before it can go on.
        leftover.leave(stagingFor(meta));
        const auto result = w.importer->importFile(makeFile(incoming, "dl", meta.name), meta, pixel, w.settings);
        ASSERT_TRUE(result.filePath);
        EXPECT_EQ(fs::path(*result.filePath).filename(), "a_b.jpg");
        // Three steps up from the file must reach the device folder, which leaves two folder
        // levels between them. A slash kept in the name would add one more and break this.
        EXPECT_EQ(fs::path(*result.filePath).parent_path().parent_path().parent_path(), w.settings.folder / "Pixel 8");
        EXPECT_FALSE(fs::exists(stagingFor(meta)));
    }
}

TEST_F(ImporterTest, StagingFailuresLeaveTheFile)
{
    auto w = world("fail");
    // A file that can't be moved: nothing saved, staging folder removed.
    auto meta = metaFor("p.jpg", "x");
    EXPECT_THROW(w.importer->importFile(incoming / "missing", meta, pixel, w.settings), std::system_error);
    EXPECT_FALSE(fs::exists(stagingFor(meta)));

    // A hash that is not one never names a folder to delete.
    const auto file = makeFile(incoming, "f", "x");
    // Stands for data outside staging that cleaning up must not reach. The hash below climbs out
    // with "..", so joining it to the staging path unchecked would lead elsewhere.
    const auto victim = makeFile(home.root() / "keep", "precious", "data");
    meta.hash = "../../../keep";
    EXPECT_THROW(w.importer->importFile(file, meta, pixel, w.settings), std::system_error);
    EXPECT_TRUE(fs::exists(victim));
    // The import is refused before it takes the file over, so the file stays, unlike in the
    // failures of RoutingAndFallbacks.
    EXPECT_TRUE(fs::exists(file));
}

// A rename can't cross file systems, so the received file has to be copied and then removed.
// /dev/shm usually is a file system of its own on Linux; without it the test is skipped.
TEST_F(ImporterTest, FileOnAnotherFileSystem)
{
    // Not const, because mkdtemp replaces the X's in place; afterwards the string holds the path
    // of the new folder.
    std::string tmpl = "/dev/shm/tavro-test-XXXXXX";
    if (!fs::is_directory("/dev/shm") || !mkdtemp(tmpl.data()))
        GTEST_SKIP() << "no /dev/shm";
    // A failed ASSERT returns from the test at once, and the destructor still removes the folder,
    // which lies outside the temporary home. The error_code overload keeps remove_all from
    // throwing file system errors out of a destructor.
    struct Cleanup {
        fs::path p;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } cleanup{tmpl};
    auto w = world("elsewhere");
    w.settings.destination = Destination::both;
    const auto file = makeFile(tmpl, "download.jpg", "from a camera");
    const auto result = w.importer->importFile(file, metaFor("p.jpg", "from a camera"), pixel, w.settings);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(result.filePath && result.photosID);
    EXPECT_EQ(readText(*result.filePath), "from a camera");
    EXPECT_EQ(readText(w.library->folder() / w.library->assets()[0].path), "from a camera");
}

// The phone hears "ok" as soon as importFile returns, and may then delete
// its photo: whatever was filed is on the disk by then, bytes, name and the
// folders made for it. A folder-only import files the received file itself.
TEST_F(ImporterTest, FiledFilesAreOnTheDiskWhenImportReturns)
{
    using Call = RecordingFileLayer::Call;
    struct Case {
        const char* what;
        Destination destination;
        bool inPhotos, inFolder;
    } const cases[] = {
        {"folder", Destination::folder, false, true},
        {"both", Destination::both, true, true},
        {"photos", Destination::photos, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Created before the import, so that its writes, renames and flushes are recorded, and
        // anew for each case, so the counts don't add up.
        RecordingFileLayer layer;
        auto w = world(std::string("durable-") + c.what);
        w.settings.destination = c.destination;
        auto meta = metaFor("IMG_1.jpg", c.what);
        meta.taken = utc(2026, 3, 15);
        const auto file = makeFile(incoming, "upload.part", c.what);
        // Read before the import, since the path is gone afterwards.
        const auto received = inodeOf(file);
        const auto result = w.importer->importFile(file, meta, pixel, w.settings);

        ASSERT_EQ(result.filePath.has_value(), c.inFolder);
        if (c.inFolder) {
            const fs::path filed = *result.filePath;
            EXPECT_EQ(layer.durabilityFault(filed), "");
            // A new folder is lasting only once its parent, which holds its name, has been
            // flushed. The loop climbs from the file's folder up to and including the tree's root:
            // for Tree/Pixel 8/A/B/IMG_1.jpg it visits B, A, Pixel 8 and Tree, and expects flushes
            // of A, Pixel 8, Tree and the world's folder.
            for (auto made = filed.parent_path(); made != w.settings.folder.parent_path(); made = made.parent_path())
                EXPECT_GE(layer.count(Call::flushFolder, made.parent_path()), 1u) << made;
            // One write per byte: moved, not copied, when nothing else needs it.
            EXPECT_EQ(inodeOf(filed) == received, c.destination == Destination::folder);
        }
        ASSERT_EQ(result.photosID.has_value(), c.inPhotos);
        if (c.inPhotos) {
            const auto assets = w.library->assets();
            ASSERT_EQ(assets.size(), 1u);
            const auto original = w.library->folder() / assets[0].path;
            EXPECT_EQ(layer.durabilityFault(original), "");
            EXPECT_GE(layer.count(Call::flushFolder, w.library->folder()), 1u);
            // Photos gets the received file itself even when the folder wants it too; for "both"
            // it is the folder that gets the copy.
            EXPECT_EQ(inodeOf(original), received);
        }
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(stagingFor(meta)));
    }
}

// A flush that fails is no save: the folder's error, or for Photos its
// failure and the folder instead.
TEST_F(ImporterTest, AFailedFlushIsNotASave)
{
    for (const auto destination : {Destination::folder, Destination::photos}) {
        const bool toFolder = destination == Destination::folder;
        SCOPED_TRACE(toFolder ? "folder" : "photos");
        RecordingFileLayer layer;
        auto w = world(toFolder ? "flush-folder" : "flush-photos");
        w.settings.destination = destination;
        auto meta = metaFor("IMG_1.jpg", "bytes");
        meta.taken = utc(2026, 3, 15);
        // The flush fails only if this is the very folder the import will flush, so the path is
        // worked out by the same helpers and from the same fixed date. For Photos that is the
        // library's year and month folder.
        layer.failNextFlush(toFolder ? FolderWriter::folderFor(meta, pixel, w.settings.folder)
                                     : w.library->folder() / yearMonthFolder(Clock::to_time_t(*meta.taken)),
                            EIO);
        const auto file = makeFile(incoming, "upload.part", "bytes");
        if (toFolder) {
            try {
                w.importer->importFile(file, meta, pixel, w.settings);
                // Reached only if importFile returned normally, which would report a save that may
                // not last.
                ADD_FAILURE() << "no error";
            } catch (const std::system_error& e) {
                EXPECT_TRUE(startsWith(e.what(), "Couldn't save IMG_1.jpg in ")) << e.what();
            }
        } else {
            // Only one flush was told to fail, so the folder save that follows succeeds and the
            // import returns a result with a note instead of throwing.
            const auto result = w.importer->importFile(file, meta, pixel, w.settings);
            EXPECT_FALSE(result.photosID);
            ASSERT_TRUE(result.filePath && result.note);
            EXPECT_EQ(readText(*result.filePath), "bytes");
            EXPECT_TRUE(startsWith(*result.note,
                                   "Photos couldn't import the file: Couldn't save the file in the "
                                   "photo library: "))
                << *result.note;
            // The asset whose flush failed must not stay listed, or the library would name an
            // original it couldn't store.
            EXPECT_TRUE(w.library->assets().empty());
        }
        EXPECT_FALSE(fs::exists(stagingFor(meta)));
    }
}

// Photos the network filed kept their partial's 0600 in the tree and the
// library, unreadable to backups, media servers and other accounts. Every
// road files with the mode of a file the user creates; staging stays private.
TEST_F(ImporterTest, FiledFilesGetTheModeOfAFileTheUserCreates)
{
    struct Road {
        const char* what;
        Destination destination;
        bool otherFileSystem; // the tree and the library elsewhere: copies
    } const roads[] = {
        {"upload to the folder", Destination::folder, false},
        {"upload to the library", Destination::photos, false},
        {"upload to both", Destination::both, false},
        {"to the folder on another drive", Destination::folder, true},
        {"to the library on another drive", Destination::photos, true},
    };
    // The umask belongs to the whole process, so the earlier value is kept and put back at the end
    // for the tests that follow.
    const mode_t old = ::umask(022);
    int n = 0;
    for (const mode_t mask : {022, 077}) {
        ::umask(mask);
        for (const auto& road : roads) {
            // A USB download waits in a staging folder of its run, an upload in Incoming.
            for (const auto& from : {incoming, home.folders().stagingDirectory() / "usb-run"}) {
                // The masks are octal, and 022 is 18 in decimal. Printing 22 or 77 after "umask 0"
                // gives the usual spelling.
                SCOPED_TRACE(std::string(road.what) + (from == incoming ? ", upload" : ", USB") + ", umask 0"
                             + std::to_string(mask == 022 ? 22 : 77));
                auto w = world("mode-" + std::to_string(n++));
                w.settings.destination = road.destination;
                RecordingFileLayer layer;
                // Simulates another drive without needing one: renames to a target in this world's
                // folder fail with EXDEV, so the importer must copy there. Other targets, such as
                // staging in the home, get no error.
                if (road.otherFileSystem)
                    layer.beforeRename = [&](const fs::path&, const fs::path& to) {
                        return to.string().starts_with(w.dir.string()) ? EXDEV : 0;
                    };
                // n has already been raised, so mode-0 holds "bytes 1". The numbers needn't match;
                // it matters only that no two rounds share content.
                const std::string bytes = "bytes " + std::to_string(n);
                const auto file = makeFile(from, "received", bytes);
                ::chmod(file.c_str(), 0600);
                const auto result = w.importer->importFile(file, metaFor("IMG_1.jpg", bytes), pixel, w.settings);
                std::vector<fs::path> filed;
                if (result.filePath)
                    filed.push_back(*result.filePath);
                for (const auto& asset : w.library->assets())
                    filed.push_back(w.library->folder() / asset.path);
                // Makes sure the loop below has something to check; with an empty list it would
                // pass without looking at a file.
                EXPECT_EQ(filed.size(), road.destination == Destination::both ? 2u : 1u);
                for (const auto& path : filed) {
                    struct stat st {};
                    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
                    // 07777 drops the file type and keeps the permission bits. Umask 022 gives
                    // 0666 & ~022 = 0644, and 077 gives 0600. As 0600 is also the mode the file
                    // arrived with, only the 022 rounds can show that it was changed.
                    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << path;
                }
            }
        }
    }
    ::umask(old);
}
