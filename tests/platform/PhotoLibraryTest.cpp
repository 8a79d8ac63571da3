#include "platform/PhotoLibrary.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

class PhotoLibraryTest : public ::testing::Test {
protected:
    TempHome home;
    fs::path folder = home.pictures() / "Photos Library";
    PhotoLibrary library{folder};

    fs::path sourceFile(const std::string& bytes)
    {
        writeText(home.root() / "source.jpg", bytes);
        return home.root() / "source.jpg";
    }
    nlohmann::json catalog() { return nlohmann::json::parse(readText(folder / "library.json")); }
};

TEST_F(PhotoLibraryTest, StandardLibraryIsSharedAndInPictures)
{
    auto a = PhotoLibrary::standard();
    EXPECT_EQ(a, PhotoLibrary::standard());
    EXPECT_EQ(a->folder(), folder);
}

TEST_F(PhotoLibraryTest, AssetCreationMovesTheFileAndRecordsIt)
{
    const auto album = library.createAlbum("Trip");
    const auto source = sourceFile("jpeg bytes");
    AssetCreationRequest request;
    request.file = source;
    request.originalFilename = "IMG_1.jpg";
    request.type = PhotoResourceType::video;
    request.creationDate = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9};
    request.albumIdentifier = album;
    const auto id = library.createAsset(request);

    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(id.ends_with("/L0/001")) << id;
    const auto j = catalog();
    ASSERT_EQ(j["assets"].size(), 1u);
    const auto& a = j["assets"][0];
    EXPECT_EQ(a["localIdentifier"], id);
    EXPECT_EQ(a["originalFilename"], "IMG_1.jpg");
    EXPECT_EQ(a["type"], "video");
    EXPECT_EQ(a["creationDate"], "2026-03-01T09:00:00Z");
    EXPECT_EQ(readText(folder / a["path"].get<std::string>()), "jpeg bytes");
    EXPECT_TRUE(a["path"].get<std::string>().starts_with("originals/"));
    EXPECT_EQ(j["albums"][0]["title"], "Trip");
    EXPECT_EQ(j["albums"][0]["assetIdentifiers"], nlohmann::json::array({id}));

    // A second library object reads the same catalog back.
    PhotoLibrary again(folder);
    ASSERT_EQ(again.assets().size(), 1u);
    EXPECT_EQ(again.assets()[0].creationDate, request.creationDate);
    EXPECT_EQ(again.album(album)->assetIdentifiers, std::vector<std::string>{id});

    // Identifiers stay unique; a deleted album is skipped without an error.
    library.deleteAlbum(album);
    request.file = sourceFile("second");
    request.creationDate.reset();
    const auto id2 = library.createAsset(request);
    EXPECT_NE(id2, id);
    EXPECT_FALSE(catalog()["assets"][1].contains("creationDate"));
}

TEST_F(PhotoLibraryTest, FailedCreationLeavesFileAndCatalog)
{
    library.createAlbum("Trip");
    const auto before = readText(folder / "library.json");
    const auto source = sourceFile("keep me");
    AssetCreationRequest request;
    request.originalFilename = "IMG_1.jpg";

    // The source is missing.
    request.file = home.root() / "missing.jpg";
    EXPECT_THROW(library.createAsset(request), PhotoLibraryError);

    // The catalog can't be replaced: a folder stands where its temporary file would go... simplest, the
    // catalog itself is a folder now, so the atomic write fails after the file moved in.
    request.file = source;
    fs::remove(folder / "library.json");
    fs::create_directories(folder / "library.json" / "x");
    EXPECT_THROW(library.createAsset(request), PhotoLibraryError);
    EXPECT_EQ(readText(source), "keep me");
    EXPECT_TRUE(fs::is_empty(folder / "originals"));
    fs::remove_all(folder / "library.json");
    writeText(folder / "library.json", before);
    PhotoLibrary reread(folder);
    EXPECT_TRUE(reread.assets().empty());
    EXPECT_EQ(library.assets().size(), 0u) << "the failed change is not remembered either";
}

TEST_F(PhotoLibraryTest, Authorization)
{
    EXPECT_EQ(library.authorizationStatus(), PhotoAuthorization::notDetermined);
    EXPECT_FALSE(fs::exists(folder / "library.json"));
    EXPECT_EQ(library.requestAuthorization(), PhotoAuthorization::authorized);
    EXPECT_EQ(catalog()["authorization"], "authorized");

    fs::remove(folder / "library.json");
    writeText(folder / "library.json", R"({"authorization": "denied", "assets": [], "albums": []})");
    PhotoLibrary denied(folder);
    EXPECT_EQ(denied.authorizationStatus(), PhotoAuthorization::denied);
    EXPECT_EQ(denied.requestAuthorization(), PhotoAuthorization::denied);
}

TEST_F(PhotoLibraryTest, DamagedCatalogIsNeverReplaced)
{
    fs::create_directories(folder);
    writeText(folder / "library.json", "{ not json");
    PhotoLibrary damaged(folder);
    AssetCreationRequest request;
    request.file = sourceFile("x");
    request.originalFilename = "x.jpg";
    EXPECT_THROW(damaged.createAsset(request), PhotoLibraryError);
    EXPECT_THROW(damaged.createAlbum("Trip"), PhotoLibraryError);
    EXPECT_EQ(readText(folder / "library.json"), "{ not json");
    EXPECT_TRUE(fs::exists(request.file));
}

TEST_F(PhotoLibraryTest, AlbumsByExactTitleInOrder)
{
    const auto first = library.createAlbum("Trip");
    library.createAlbum("trip");
    const auto second = library.createAlbum("Trip");
    const auto found = library.albums("Trip");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].localIdentifier, first);
    EXPECT_EQ(found[1].localIdentifier, second);
    EXPECT_THROW(library.addAsset("nope", first), PhotoLibraryError);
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

    AssetCreationRequest request;
    request.file = other / "a.jpg";
    request.originalFilename = "a.jpg";
    writeText(request.file, "across");
    const auto id = library.createAsset(request);
    EXPECT_FALSE(fs::exists(request.file));
    EXPECT_EQ(readText(folder / library.assets()[0].path), "across");

    // A catalog that can't be written: the copy goes, the source stays.
    writeText(request.file, "again");
    fs::remove(folder / "library.json");
    fs::create_directories(folder / "library.json" / "x");
    EXPECT_THROW(library.createAsset(request), PhotoLibraryError);
    EXPECT_EQ(readText(request.file), "again");
    std::size_t originals = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder / "originals"))
        ++originals;
    EXPECT_EQ(originals, 1u);
    EXPECT_FALSE(id.empty());
}
