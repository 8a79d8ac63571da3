#include "ImportFixture.h"
#include "import/FolderWriter.h"

#include <gtest/gtest.h>

#include "platform/FileCopy.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

class FolderWriterTest : public ::testing::Test {
protected:
    TempHome home;
    FolderWriter writer;
    fs::path root = home.root() / "Tree";
    fs::path staging = home.root() / "staged";
    PairedDevice pixel = deviceNamed("Pixel 8");

    fs::path write(const std::string& name, const std::string& bytes, IncomingMeta meta)
    {
        return writer.write(makeFile(staging, name, bytes), meta, pixel, root);
    }
    fs::path write(const std::string& name, const std::string& bytes) { return write(name, bytes, metaFor(name, bytes)); }

    std::vector<std::string> entries(const fs::path& dir)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

static std::string yearMonthOf(Date d)
{
    const std::time_t t = Clock::to_time_t(d);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d", tm.tm_year + 1900, tm.tm_mon + 1);
    return buf;
}

TEST_F(FolderWriterTest, TreeByDateOrScreenshots)
{
    const Date taken = utc(2026, 3, 15);
    const Date modified = utc(2024, 11, 15);
    struct Case {
        const char* what;
        AssetKind kind;
        std::optional<Date> taken, modified;
        std::string folder;
    } const cases[] = {
        {"taken wins", AssetKind::photo, taken, modified, yearMonthOf(taken)},
        {"modified when not taken", AssetKind::video, std::nullopt, modified, yearMonthOf(modified)},
        {"neither: now", AssetKind::photo, std::nullopt, std::nullopt, yearMonthOf(Clock::now())},
        {"screenshot ignores dates", AssetKind::screenshot, taken, modified, "Screenshots"},
        // Wrapped into 1715 before; any four-digit year is a folder of its own.
        {"far future", AssetKind::photo, *parseISODate("2300-06-15T12:00:00Z"), std::nullopt, "2300/06"},
        {"far past", AssetKind::photo, *parseISODate("1600-06-15T12:00:00Z"), std::nullopt, "1600/06"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string name = "f" + std::to_string(i++) + ".jpg";
        auto meta = metaFor(name, c.what, c.kind);
        meta.taken = c.taken;
        meta.modified = c.modified;
        EXPECT_EQ(write(name, c.what, meta), root / "Pixel 8" / c.folder / name) << c.what;
    }
}

TEST_F(FolderWriterTest, DeviceFolderAndSafeName)
{
    pixel = deviceNamed("..");
    auto meta = metaFor("a/b.jpg", "x");
    meta.taken = utc(2026, 3, 15);
    const auto path = writer.write(makeFile(staging, "in.jpg", "x"), meta, pixel, root);
    EXPECT_EQ(path, root / "Android" / yearMonthOf(*meta.taken) / "a_b.jpg");
    EXPECT_EQ(readText(path), "x");
}

TEST_F(FolderWriterTest, ClashesAreNumbered)
{
    // Each case writes its files in turn into one folder; the last one's
    // path is checked, and that every distinct content is kept.
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> contents;
        std::string expected;
        std::size_t files;
    } const cases[] = {
        {"different sizes", "photo.jpg", {"one", "three", "fiveee"}, "photo 3.jpg", 3},
        {"same file again is present", "same.jpg", {"abc", "abc"}, "same.jpg", 1},
        {"same size, other content", "size.jpg", {"abc", "xyz"}, "size 2.jpg", 2},
        {"same size, other content, then the first again", "again.jpg", {"abc", "xyz", "abc"}, "again.jpg", 2},
        {"no extension", "README", {"a", "bb"}, "README 2", 2},
        {"double extension", "archive.tar.gz", {"a", "bb", "ccc"}, "archive.tar 3.gz", 3},
    };
    for (const auto& c : cases) {
        auto dir = home.root() / "clash";
        fs::remove_all(dir);
        fs::path last;
        for (const auto& bytes : c.contents) {
            auto meta = metaFor(c.name, bytes);
            last = writer.write(makeFile(staging, c.name, bytes), meta, pixel, dir);
            EXPECT_EQ(readText(last), bytes) << c.what;
        }
        EXPECT_EQ(last.filename(), c.expected) << c.what;
        EXPECT_EQ(entries(last.parent_path()).size(), c.files) << c.what;
    }
}

TEST_F(FolderWriterTest, OverlongNameStillGetsANumber)
{
    const std::string name = std::string(251, 'a') + ".jpg";
    write(name, "one");
    const auto second = write(name, "second");
    EXPECT_EQ(second.filename(), std::string(249, 'a') + " 2.jpg");
    EXPECT_EQ(readText(second), "second");
}

TEST_F(FolderWriterTest, CopyIsNotAMoveAndKeepsNoTemporaryFile)
{
    const auto source = makeFile(staging, "p.jpg", "data");
    const auto path = writer.write(source, metaFor("p.jpg", "data"), pixel, root);
    EXPECT_EQ(readText(source), "data");
    EXPECT_EQ(entries(path.parent_path()), std::vector<std::string>{"p.jpg"});
}

TEST_F(FolderWriterTest, FailedCopyLeavesNothingBehind)
{
    // A folder opens like a file but fails once read: the copy fails midway.
    auto meta = metaFor("odd.jpg", "data");
    meta.taken = utc(2026, 3, 15);
    fs::create_directories(staging / "odd.jpg");
    EXPECT_THROW(writer.write(staging / "odd.jpg", meta, pixel, root), std::system_error);
    // And one that is gone fails before anything is written.
    EXPECT_THROW(writer.write(staging / "gone.jpg", meta, pixel, root), std::system_error);
    EXPECT_TRUE(entries(root / "Pixel 8" / yearMonthOf(*meta.taken)).empty());
}

// A crash during the copy left a hidden ".tavro-copy-*" of up to the whole
// video's size in the user's folder. The copy is now an unnamed file until it
// is complete: a child killed mid-copy leaves nothing.
TEST_F(FolderWriterTest, CopyKilledHalfwayLeavesNothingInTheFolder)
{
    // The source is a pipe, so the copy waits in the middle for more data.
    fs::create_directories(staging);
    const auto source = staging / "long.mp4";
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    auto meta = metaFor("long.mp4", "whatever", AssetKind::video);
    meta.taken = utc(2026, 3, 15);
    const auto dir = root / "Pixel 8" / yearMonthOf(*meta.taken);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            writer.write(source, meta, pixel, root);
        } catch (...) {
        }
        ::_exit(0);
    }
    const int feed = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    // Once 4 MiB went into a 64 KiB pipe, most of it is in the copy.
    const std::string chunk(1 << 20, 'v');
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(::write(feed, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(feed);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(entries(dir), std::vector<std::string>{});
}

// Without unnamed files (some network and FUSE file systems) the copy has a
// hidden name, which a failed copy removes.
TEST_F(FolderWriterTest, HiddenTemporaryNameIsRemovedWhenTheCopyFails)
{
    fs::create_directories(staging / "odd.jpg");
    fs::create_directories(root);
    std::error_code ec;
    auto failed = PendingCopy::make(staging / "odd.jpg", root, Flush::no, ec, PendingCopy::Unnamed::never);
    EXPECT_TRUE(ec);
    EXPECT_TRUE(entries(root).empty());

    auto dropped = PendingCopy::make(makeFile(staging, "p.jpg", "data"), root, Flush::no, ec,
                                     PendingCopy::Unnamed::never);
    ASSERT_FALSE(ec);
    EXPECT_FALSE(dropped.isUnnamed());
    EXPECT_EQ(entries(root).size(), 1u);
    dropped = PendingCopy{};
    EXPECT_TRUE(entries(root).empty());

    auto named = PendingCopy::make(makeFile(staging, "q.jpg", "data"), root, Flush::no, ec,
                                   PendingCopy::Unnamed::never);
    writeText(root / "taken.jpg", "other");
    EXPECT_EQ(named.link(root / "taken.jpg"), std::errc::file_exists);
    EXPECT_FALSE(named.link(root / "q.jpg"));
    EXPECT_EQ(entries(root), (std::vector<std::string>{"q.jpg", "taken.jpg"}));
    EXPECT_EQ(readText(root / "q.jpg"), "data");
}

TEST_F(FolderWriterTest, UncreatableFolderThrowsAReadableError)
{
    writeText(home.root() / "blocker", "a file where the tree should be");
    try {
        writer.write(makeFile(staging, "p.jpg", "data"), metaFor("p.jpg", "data"), pixel, home.root() / "blocker");
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("Couldn't create the folder"), std::string::npos) << e.what();
    }
}

TEST_F(FolderWriterTest, Dates)
{
    const Date taken = utc(2025, 7, 1), modified = utc(2025, 8, 1);
    struct Case {
        std::optional<Date> taken, modified;
        std::optional<Date> expected;
    } const cases[] = {
        {taken, modified, modified},
        {taken, std::nullopt, taken},
        {std::nullopt, modified, modified},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string name = "d" + std::to_string(i++) + ".jpg";
        auto meta = metaFor(name, name);
        meta.taken = c.taken;
        meta.modified = c.modified;
        const auto path = write(name, name, meta);
        EXPECT_EQ(mtimeSeconds(path), Clock::to_time_t(*c.expected)) << name;
    }
    // Without dates the file keeps the time it was copied at.
    const auto before = Clock::to_time_t(Clock::now()) - 1;
    const auto path = write("none.jpg", "none");
    EXPECT_GE(mtimeSeconds(path), before);
}

TEST_F(FolderWriterTest, PresentFileKeepsItsDates)
{
    auto meta = metaFor("p.jpg", "same");
    meta.taken = utc(2019, 6, 1);
    meta.modified = utc(2020, 1, 1);
    const auto first = write("p.jpg", "same", meta);
    meta.modified = utc(2021, 1, 1);
    EXPECT_EQ(write("p.jpg", "same", meta), first);
    EXPECT_EQ(mtimeSeconds(first), Clock::to_time_t(utc(2020, 1, 1)));
}
