#include "import/FolderWriter.h"
#include "ImportFixture.h"

#include <gtest/gtest.h>

#include "platform/FileCopy.h"
#include "platform/FileLayer.h"
#include "platform/FolderFlusher.h"
#include "support/ExfatDrive.h"
#include "support/KillMidCopy.h"
#include "support/RecordingFileLayer.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

class FolderWriterTest : public ::testing::Test {
protected:
    TempHome home;
    FolderWriter writer{testDisk()};
    fs::path root = home.root() / "Tree";
    fs::path staging = home.root() / "staged";
    PairedDevice pixel = deviceNamed("Pixel 8");
    FolderWriter::Filing filing = FolderWriter::Filing::copy;

    // A move takes the file in every case; a copy never touches it.
    fs::path write(const fs::path& file, const IncomingMeta& meta, const fs::path& into)
    {
        auto path = writer.write(file, meta, pixel, into, filing);
        EXPECT_EQ(fs::exists(file), filing == FolderWriter::Filing::copy) << file;
        return path;
    }
    fs::path write(const std::string& name, const std::string& bytes, IncomingMeta meta)
    {
        return write(makeFile(staging, name, bytes), meta, root);
    }
    fs::path write(const std::string& name, const std::string& bytes)
    {
        return write(name, bytes, metaFor(name, bytes));
    }

    std::vector<std::string> entries(const fs::path& dir) { return namesIn(dir); }
};

// What the tree shows is the same whether the file was copied or moved in.
class FolderWriterFilingTest : public FolderWriterTest, public ::testing::WithParamInterface<FolderWriter::Filing> {
protected:
    FolderWriterFilingTest() { filing = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Filings, FolderWriterFilingTest,
                         ::testing::Values(FolderWriter::Filing::copy, FolderWriter::Filing::move),
                         [](const auto& info) { return info.param == FolderWriter::Filing::copy ? "copy" : "move"; });

static std::string yearMonthOf(Date d)
{
    const std::time_t t = Clock::to_time_t(d);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d", tm.tm_year + 1900, tm.tm_mon + 1);
    return buf;
}

TEST_P(FolderWriterFilingTest, TreeByDateOrScreenshots)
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

TEST_P(FolderWriterFilingTest, DeviceFolderAndSafeName)
{
    pixel = deviceNamed("..");
    auto meta = metaFor("a/b.jpg", "x");
    meta.taken = utc(2026, 3, 15);
    const auto path = write(makeFile(staging, "in.jpg", "x"), meta, root);
    EXPECT_EQ(path, root / "Android" / yearMonthOf(*meta.taken) / "a_b.jpg");
    EXPECT_EQ(readText(path), "x");
}

TEST_P(FolderWriterFilingTest, ClashesAreNumbered)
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
            last = write(makeFile(staging, c.name, bytes), meta, dir);
            EXPECT_EQ(readText(last), bytes) << c.what;
        }
        EXPECT_EQ(last.filename(), c.expected) << c.what;
        EXPECT_EQ(entries(last.parent_path()).size(), c.files) << c.what;
    }
}

TEST_P(FolderWriterFilingTest, OverlongNameStillGetsANumber)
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
    const auto path = write(source, metaFor("p.jpg", "data"), root);
    EXPECT_EQ(readText(source), "data");
    EXPECT_EQ(entries(path.parent_path()), std::vector<std::string>{"p.jpg"});
}

TEST_F(FolderWriterTest, FailedCopyLeavesNothingBehind)
{
    // A folder opens like a file but fails once read: the copy fails midway.
    auto meta = metaFor("odd.jpg", "data");
    meta.taken = utc(2026, 3, 15);
    fs::create_directories(staging / "odd.jpg");
    EXPECT_THROW(writer.write(staging / "odd.jpg", meta, pixel, root, filing), std::system_error);
    // And one that is gone fails before anything is written.
    EXPECT_THROW(writer.write(staging / "gone.jpg", meta, pixel, root, filing), std::system_error);
    EXPECT_TRUE(entries(root / "Pixel 8" / yearMonthOf(*meta.taken)).empty());
}

// A crash during the copy left a hidden ".tavro-copy-*" of up to the whole
// video's size in the user's folder. The copy is now an unnamed file until it
// is complete: a child killed mid-copy leaves nothing.
TEST_F(FolderWriterTest, CopyKilledHalfwayLeavesNothingInTheFolder)
{
    fs::create_directories(staging);
    auto meta = metaFor("long.mp4", "whatever", AssetKind::video);
    meta.taken = utc(2026, 3, 15);
    const auto dir = root / "Pixel 8" / yearMonthOf(*meta.taken);
    ASSERT_TRUE(killMidCopy(staging / "long.mp4",
                            [&](const fs::path& source) { writer.write(source, meta, pixel, root, filing); }));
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
    auto failed = PendingCopy::make(testDisk(), staging / "odd.jpg", root, Flush::no, ec, PendingCopy::Unnamed::never);
    EXPECT_TRUE(ec);
    EXPECT_TRUE(entries(root).empty());

    auto dropped = PendingCopy::make(testDisk(), makeFile(staging, "p.jpg", "data"), root, Flush::no, ec,
                                     PendingCopy::Unnamed::never);
    ASSERT_FALSE(ec);
    EXPECT_FALSE(dropped.isUnnamed());
    EXPECT_EQ(entries(root).size(), 1u);
    dropped = PendingCopy{};
    EXPECT_TRUE(entries(root).empty());

    auto named = PendingCopy::make(testDisk(), makeFile(staging, "q.jpg", "data"), root, Flush::no, ec,
                                   PendingCopy::Unnamed::never);
    writeText(root / "taken.jpg", "other");
    EXPECT_EQ(named.link(root / "taken.jpg"), std::errc::file_exists);
    EXPECT_FALSE(named.link(root / "q.jpg"));
    EXPECT_EQ(entries(root), (std::vector<std::string>{"q.jpg", "taken.jpg"}));
    EXPECT_EQ(readText(root / "q.jpg"), "data");
}

TEST_P(FolderWriterFilingTest, UncreatableFolderThrowsAReadableError)
{
    writeText(home.root() / "blocker", "a file where the tree should be");
    try {
        writer.write(makeFile(staging, "p.jpg", "data"), metaFor("p.jpg", "data"), pixel, home.root() / "blocker",
                     filing);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("Couldn't create the folder"), std::string::npos) << e.what();
    }
}

TEST_P(FolderWriterFilingTest, Dates)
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

TEST_P(FolderWriterFilingTest, PresentFileKeepsItsDates)
{
    auto meta = metaFor("p.jpg", "same");
    meta.taken = utc(2019, 6, 1);
    meta.modified = utc(2020, 1, 1);
    const auto first = write("p.jpg", "same", meta);
    meta.modified = utc(2021, 1, 1);
    EXPECT_EQ(write("p.jpg", "same", meta), first);
    EXPECT_EQ(mtimeSeconds(first), Clock::to_time_t(utc(2020, 1, 1)));
}

static ino_t inodeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A "done" with ok may follow write at once: the bytes, the name and every
// folder made for it must be on the disk by then, and the folder flushes of
// a month happen once, not again for the next file.
TEST_P(FolderWriterFilingTest, FiledFileIsOnTheDiskWhenWriteReturns)
{
    RecordingFileLayer layer;
    auto meta = metaFor("p.jpg", "first");
    meta.taken = utc(2026, 3, 15);
    const auto first = write("p.jpg", "first", meta);
    EXPECT_EQ(layer.durabilityFault(first), "");
    const auto dir = first.parent_path();
    using Call = RecordingFileLayer::Call;
    // Made here: the month, the year, the device folder and the root.
    for (auto made = dir; made != root.parent_path(); made = made.parent_path())
        EXPECT_EQ(layer.count(Call::flushFolder, made.parent_path()), 1u) << made;
    EXPECT_EQ(layer.count(Call::flushFolder, dir), 1u);

    meta = metaFor("q.jpg", "second");
    meta.taken = utc(2026, 3, 16);
    const auto second = write("q.jpg", "second", meta);
    EXPECT_EQ(layer.durabilityFault(second), "");
    EXPECT_EQ(layer.count(Call::flushFolder, dir), 2u);
    EXPECT_EQ(layer.count(Call::flushFolder, dir.parent_path()), 1u);
    EXPECT_EQ(layer.count(Call::flushFolder, root), 1u);
}

// A filing into folders that another filing made just before reported its
// file saved while those folders' own names were not flushed yet (the other
// filing was still copying): a power cut took the new month with the file.
// It now waits for their names too, sharing the maker's flushes.
TEST_P(FolderWriterFilingTest, FilingIntoFoldersAnotherFilingMadeWaitsForTheirNames)
{
    RecordingFileLayer layer;
    auto meta = metaFor("p.jpg", "first");
    meta.taken = utc(2026, 3, 15);
    const auto dir = FolderWriter::folderFor(meta, pixel, root);
    const auto year = dir.parent_path();
    // The first filing made the device folder, the year and the month, and
    // waits for the year's flush, the month's name in it.
    layer.hold(year);
    std::thread first([&] { write("p.jpg", "first", meta); });
    layer.waitForFlushes(year, 1);

    auto second = metaFor("q.jpg", "second");
    second.taken = utc(2026, 3, 16);
    std::atomic<bool> done = false;
    std::thread other([&] {
        FolderWriter writer2(testDisk());
        writer2.write(makeFile(home.root() / "staged2", "q.jpg", "second"), second, pixel, root, filing);
        done = true;
    });
    while (!done && testDisk().flusher().waiting(year) == 0)
        std::this_thread::yield();
    EXPECT_FALSE(done) << "told saved before the month's name was on the disk";
    layer.release(year);
    first.join();
    other.join();
    using Call = RecordingFileLayer::Call;
    for (auto made = dir; made != root.parent_path(); made = made.parent_path())
        EXPECT_GE(layer.count(Call::flushFolder, made.parent_path()), 1u) << made;
}

TEST_F(FolderWriterTest, MoveRenamesTheFileItself)
{
    filing = FolderWriter::Filing::move;
    const auto source = makeFile(staging, "p.jpg", "data");
    const auto inode = inodeOf(source);
    const auto path = write(source, metaFor("p.jpg", "data"), root);
    EXPECT_EQ(inodeOf(path), inode);
    EXPECT_EQ(readText(path), "data");
    EXPECT_EQ(entries(path.parent_path()), std::vector<std::string>{"p.jpg"});
}

// Another writer (the other importer) takes the chosen name between the look
// and the rename.
TEST_F(FolderWriterTest, NameTakenDuringTheMove)
{
    filing = FolderWriter::Filing::move;
    struct Case {
        const char* what;
        std::string appearing;
        std::string expected;
        std::vector<std::string> files;
    } const cases[] = {
        {"a different file: the next number", "other", "p 2.jpg", {"p 2.jpg", "p.jpg"}},
        {"this very file: present", "mine", "p.jpg", {"p.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        RecordingFileLayer layer;
        layer.beforeRename = [&, done = false](const fs::path&, const fs::path& to) mutable {
            if (!done && to.filename() == "p.jpg") {
                writeText(to, c.appearing);
                done = true;
            }
            return 0;
        };
        const auto path = write("p.jpg", "mine");
        EXPECT_EQ(path.filename(), c.expected);
        EXPECT_EQ(readText(path), "mine");
        EXPECT_EQ(readText(path.parent_path() / "p.jpg"), c.appearing);
        EXPECT_EQ(entries(path.parent_path()), c.files);
    }
}

// Staging on another file system than the tree (a tree on a USB disk): the
// rename is refused and the file is copied, then removed.
TEST_F(FolderWriterTest, MoveAcrossFileSystemsCopies)
{
    filing = FolderWriter::Filing::move;
    RecordingFileLayer layer;
    layer.beforeRename = [&](const fs::path&, const fs::path& to) {
        return to.string().starts_with(root.string()) ? EXDEV : 0;
    };
    auto meta = metaFor("v.mp4", "video bytes", AssetKind::video);
    meta.modified = utc(2025, 8, 1);
    const auto source = makeFile(staging, "v.mp4", "video bytes");
    const auto inode = inodeOf(source);
    const auto path = write(source, meta, root);
    EXPECT_EQ(readText(path), "video bytes");
    EXPECT_NE(inodeOf(path), inode);
    EXPECT_EQ(mtimeSeconds(path), Clock::to_time_t(*meta.modified));
    EXPECT_EQ(entries(path.parent_path()), std::vector<std::string>{"v.mp4"});
    EXPECT_EQ(layer.durabilityFault(path), "");
}

// A failed flush is no save: the caller must not tell the phone "ok".
TEST_P(FolderWriterFilingTest, FailedFolderFlushThrows)
{
    RecordingFileLayer layer;
    auto meta = metaFor("p.jpg", "data");
    meta.taken = utc(2026, 3, 15);
    layer.failNextFlush(FolderWriter::folderFor(meta, pixel, root), EIO);
    try {
        writer.write(makeFile(staging, "p.jpg", "data"), meta, pixel, root, filing);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EIO);
        EXPECT_NE(std::string(e.what()).find("Couldn't save p.jpg in "), std::string::npos) << e.what();
    }
    // Filed all the same; filing it again flushes again and succeeds.
    EXPECT_EQ(write("p.jpg", "data", meta).filename(), "p.jpg");
}

static unsigned modeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// Sets the process's umask for a scope.
struct Umask {
    mode_t old;
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
};

// On FUSE exFAT, vfat and some network drives, link() got EPERM and the
// filing failed ("Couldn't copy IMG_1.jpg to ...: Operation not permitted"),
// so the phone sent the file again at every sync. Every filing works there
// now, never over an existing file, and leaves no temporary name behind.
TEST_P(FolderWriterFilingTest, FilesOntoADriveWithoutNoReplaceRenameOrHardLinks)
{
    struct Case {
        const char* what;
        RecordingFileLayer::Refusals refuse;
    } const cases[] = {
        {"FUSE exFAT", RecordingFileLayer::fuseExfat},
        {"hard links but no no-replace rename", {EINVAL, 0, EOPNOTSUPP}},
        {"kernel exFAT: a no-replace rename but no links", {0, EPERM, EOPNOTSUPP}},
        {"ENOSYS for both", {ENOSYS, ENOSYS, EOPNOTSUPP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        RecordingFileLayer layer;
        layer.refuse = c.refuse;
        auto meta = metaFor("IMG_1.jpg", "first");
        meta.taken = utc(2026, 3, 15);
        const auto first = write("IMG_1.jpg", "first", meta);
        EXPECT_EQ(first.filename(), "IMG_1.jpg");
        EXPECT_EQ(readText(first), "first");
        EXPECT_EQ(layer.durabilityFault(first), "");
        // Another photo of that name is numbered, the same one is present.
        meta = metaFor("IMG_1.jpg", "second");
        meta.taken = utc(2026, 3, 15);
        const auto second = write("IMG_1.jpg", "second", meta);
        EXPECT_EQ(second.filename(), "IMG_1 2.jpg");
        EXPECT_EQ(layer.durabilityFault(second), "");
        EXPECT_EQ(write("IMG_1.jpg", "second", meta), second);
        EXPECT_EQ(readText(first), "first");
        EXPECT_EQ(readText(second), "second");
        EXPECT_EQ(entries(first.parent_path()), (std::vector<std::string>{"IMG_1 2.jpg", "IMG_1.jpg"}));
    }
}

// The name is taken between the look and the placeholder: the next number,
// and the file that took it is left as it is.
TEST_P(FolderWriterFilingTest, NameTakenWhileFilingWithoutNoReplaceRename)
{
    RecordingFileLayer layer;
    layer.refuse = RecordingFileLayer::fuseExfat;
    bool done = false;
    layer.beforeRename = [&](const fs::path&, const fs::path& to) {
        // The no-replace rename is the first call to name the file.
        if (!done && to.filename() == "p.jpg") {
            writeText(to, "someone else's");
            done = true;
        }
        return 0;
    };
    const auto path = write("p.jpg", "mine");
    EXPECT_EQ(path.filename(), "p 2.jpg");
    EXPECT_EQ(readText(path), "mine");
    EXPECT_EQ(readText(path.parent_path() / "p.jpg"), "someone else's");
    EXPECT_EQ(entries(path.parent_path()), (std::vector<std::string>{"p 2.jpg", "p.jpg"}));
}

// A moved upload kept its partial's 0600: photos filed from the network were
// unreadable to backups, media servers and other accounts, while copies were
// 0644 whatever the umask. Now every filing gives the mode of a file the
// user creates, and a file already there keeps its own.
TEST_P(FolderWriterFilingTest, FiledFilesGetTheModeOfAFileTheUserCreates)
{
    struct Case {
        const char* what;
        mode_t umask;
        bool otherFileSystem;
    } const cases[] = {
        {"umask 022", 022, false},
        {"umask 077", 077, false},
        {"umask 002", 002, false},
        {"umask 022, tree on another file system", 022, true},
        {"umask 077, tree on another file system", 077, true},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Umask mask(c.umask);
        RecordingFileLayer layer;
        if (c.otherFileSystem)
            layer.beforeRename = [&](const fs::path&, const fs::path& to) {
                return to.string().starts_with(root.string()) ? EXDEV : 0;
            };
        const std::string name = "m" + std::to_string(i++) + ".jpg";
        const auto staged = makeFile(staging, name, name);
        ::chmod(staged.c_str(), 0600);
        const auto filed = write(staged, metaFor(name, name), root);
        EXPECT_EQ(modeOf(filed), 0666u & ~c.umask) << std::oct << modeOf(filed);
    }
    const auto present = write("kept.jpg", "kept");
    ::chmod(present.c_str(), 0640);
    EXPECT_EQ(write("kept.jpg", "kept"), present);
    EXPECT_EQ(modeOf(present), 0640u);
}

// Killed right after the move gave the file its name in the tree: it kept
// the staged file's 0600, and sent again it was found present and kept it
// for good. The file has its mode before it has its name.
TEST_F(FolderWriterTest, MoveKilledRightAfterTheRenameLeavesTheFileWithTheUserMode)
{
    // Names the file, then dies before anything else happens.
    struct KillAfterRename : FileLayer {
        FileLayer* previous = testLayer().use(this);
        KillAfterRename() { (void)0; }
        ~KillAfterRename() override { testLayer().use(previous); }
        int renameNoReplace(const fs::path& from, const fs::path& to) override
        {
            const int e = FileLayer::renameNoReplace(from, to);
            if (e == 0)
                ::raise(SIGKILL);
            return e;
        }
    };
    Umask mask(022);
    filing = FolderWriter::Filing::move;
    const auto staged = makeFile(staging, "p.jpg", "data");
    ::chmod(staged.c_str(), 0600);
    const auto meta = metaFor("p.jpg", "data");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KillAfterRename layer;
        try {
            writer.write(staged, meta, pixel, root, filing);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const auto filed = FolderWriter::folderFor(meta, pixel, root) / "p.jpg";
    ASSERT_EQ(readText(filed), "data");
    EXPECT_EQ(modeOf(filed), 0644u) << std::oct << modeOf(filed);
}

// Killed after naming the file, before flushing anything: sent again, the
// file was found present and told saved once its own folder was flushed,
// while the folders the killed filing had made were still not in their
// parents on the disk. A file found present has its whole path flushed.
TEST_P(FolderWriterFilingTest, PresentFileAfterACrashHasItsWholePathFlushed)
{
    struct KillAtFolderFlush : FileLayer {
        FileLayer* previous = testLayer().use(this);
        KillAtFolderFlush() { (void)0; }
        ~KillAtFolderFlush() override { testLayer().use(previous); }
        int flushFolder(const fs::path&) override
        {
            ::raise(SIGKILL);
            return 0;
        }
    };
    auto meta = metaFor("p.jpg", "data");
    meta.taken = utc(2026, 3, 15);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KillAtFolderFlush layer;
        try {
            writer.write(makeFile(staging, "p.jpg", "data"), meta, pixel, root, filing);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const auto dir = FolderWriter::folderFor(meta, pixel, root);
    ASSERT_TRUE(fs::exists(dir / "p.jpg"));

    RecordingFileLayer layer;
    EXPECT_EQ(write("p.jpg", "data", meta), dir / "p.jpg");
    using Call = RecordingFileLayer::Call;
    for (auto folder = dir; folder != root.parent_path().parent_path(); folder = folder.parent_path())
        EXPECT_GE(layer.count(Call::flushFolder, folder), 1u) << folder;
}

// The same on a real exFAT drive, where the kernel and FUSE answer for
// themselves: files staged on the home's file system (moves become copies)
// and staged on the drive itself (renames within it).
TEST_P(FolderWriterFilingTest, FilesOntoARealExfatDrive)
{
    ExfatDrive drive(home.root());
    if (!drive.mounted())
        GTEST_SKIP() << drive.skipReason();
    for (const auto& from : {staging, drive.root() / "staged"}) {
        SCOPED_TRACE(from.string());
        const auto tree = drive.root() / "Tree";
        fs::remove_all(tree);
        std::vector<fs::path> filed;
        for (const std::string bytes : {"one", "three", "one", "fiveee"}) {
            auto meta = metaFor("IMG_1.jpg", bytes);
            meta.taken = utc(2026, 3, 15);
            filed.push_back(write(makeFile(from, "IMG_1.jpg", bytes), meta, tree));
            EXPECT_EQ(readText(filed.back()), bytes);
        }
        EXPECT_EQ(filed[2], filed[0]); // present: not filed twice
        EXPECT_EQ(entries(filed[0].parent_path()),
                  (std::vector<std::string>{"IMG_1 2.jpg", "IMG_1 3.jpg", "IMG_1.jpg"}));
        EXPECT_EQ(readText(filed[3]), "fiveee");
    }
}

// exFAT refuses " * < > ? \ | in names: a phone or photo named with them was
// refused there at every sync. They are replaced on such a drive only.
TEST_P(FolderWriterFilingTest, NamesAnExfatDriveRefusesAreReplacedThere)
{
    ExfatDrive drive(home.root());
    if (!drive.mounted())
        GTEST_SKIP() << drive.skipReason();
    PairedDevice phone = pixel;
    phone.name = "Mia's \"new\" phone?";
    auto meta = metaFor("Why? <3.jpg", "bytes");
    meta.taken = utc(2026, 3, 15);
    const auto tree = drive.root() / "Tree";
    const auto filed = writer.write(makeFile(staging, "Why? <3.jpg", "bytes"), meta, phone, tree, filing);
    EXPECT_EQ(filed, tree / "Mia's -new- phone-" / "2026" / "03" / "Why_ _3.jpg");
    EXPECT_EQ(readText(filed), "bytes");
    // Sent again: found, not filed twice.
    EXPECT_EQ(writer.write(makeFile(staging, "Why? <3.jpg", "bytes"), meta, phone, tree, filing), filed);
    EXPECT_EQ(entries(filed.parent_path()), std::vector<std::string>{"Why_ _3.jpg"});

    // On the home's drive the names stay as they are.
    const auto onHome = writer.write(makeFile(staging, "Why? <3.jpg", "bytes"), meta, phone, root, filing);
    EXPECT_EQ(onHome, root / "Mia's \"new\" phone?" / "2026" / "03" / "Why? <3.jpg");
}
