#include "platform/FileCopy.h"
#include "platform/CopyRecords.h"
#include "support/KillMidCopy.h"
#include "support/RecordingFileLayer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;
using Call = RecordingFileLayer::Call;

namespace {

unsigned modeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

std::vector<fs::path> recordsIn(const fs::path& dir)
{
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("pending-copy-"))
            found.push_back(e.path());
    return found;
}

// Armed in a child: the process is killed as a record of a hidden copy is
// about to be written over (the note of a placeholder).
std::atomic<bool> killAtRecordNote = false;

} // namespace

// Calls from the code under test come here first; unarmed it is pwrite.
extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto real = reinterpret_cast<Pwrite>(::dlsym(RTLD_NEXT, "pwrite"));
    if (killAtRecordNote) {
        char name[4096] = {};
        const auto self = "/proc/self/fd/" + std::to_string(fd);
        if (::readlink(self.c_str(), name, sizeof name - 1) > 0
            && std::string_view(name).find("/pending-copy-") != std::string_view::npos)
            ::raise(SIGKILL);
    }
    return real(fd, data, size, offset);
}

class FileCopyTest : public ::testing::Test {
protected:
    TempHome home;
    RecordingFileLayer layer;
    fs::path records = home.root() / "support";
    fs::path dir = home.root() / "Drive";

    void SetUp() override
    {
        fs::create_directories(records);
        fs::create_directories(dir);
        testDisk().keepCopyRecordsIn(records);
    }
    void TearDown() override { testDisk().keepCopyRecordsIn({}); }

    fs::path source(const std::string& bytes)
    {
        writeText(home.root() / "source", bytes);
        return home.root() / "source";
    }
};

// A first start made ~/.local/share/Tavro and wrote into it, but flushed
// none of the parents that gained a folder: a power cut took the whole
// support folder, identity and pairings with it.
TEST_F(FileCopyTest, FoldersMadeAreFlushedIntoTheirParentsOnce)
{
    const auto deepest = dir / "a" / "b" / "c";
    std::error_code ec;
    const auto made = createFoldersDurably(testDisk(), deepest, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(made, (std::vector<fs::path>{dir / "a", dir / "a" / "b", deepest}));
    for (const auto& parent : {dir, dir / "a", dir / "a" / "b"})
        EXPECT_EQ(layer.count(Call::flushFolder, parent), 1u) << parent;
    // What is made in the new folder later is its maker's to flush.
    EXPECT_EQ(layer.count(Call::flushFolder, deepest), 0u);

    // Nothing made, nothing flushed.
    const auto before = layer.events().size();
    EXPECT_TRUE(createFoldersDurably(testDisk(), deepest, ec).empty());
    EXPECT_FALSE(ec);
    EXPECT_EQ(layer.events().size(), before);

    // A failed flush is told, the folders are made all the same.
    layer.failNextFlush(deepest, EIO);
    EXPECT_EQ(createFoldersDurably(testDisk(), deepest / "d", ec).size(), 1u);
    EXPECT_EQ(ec.value(), EIO);
}

TEST_F(FileCopyTest, UserFileModeFollowsTheUmask)
{
    const mode_t old = ::umask(022);
    for (const auto& [mask, expected] :
         std::vector<std::pair<mode_t, unsigned>>{{022, 0644u}, {077, 0600u}, {002, 0664u}, {0, 0666u}, {027, 0640u}}) {
        ::umask(mask);
        EXPECT_EQ(userFileMode(), expected) << std::oct << mask;
        // And the umask is left as it was.
        EXPECT_EQ(::umask(mask), mask);
    }
    ::umask(old);
}

// A move keeps the mode, also when it has to copy: a partial upload moved
// into staging on another file system stays the user's alone.
TEST_F(FileCopyTest, MoveAcrossFileSystemsKeepsTheMode)
{
    layer.beforeRename = [](const fs::path&, const fs::path&) { return EXDEV; };
    const auto from = source("private");
    ::chmod(from.c_str(), 0600);
    EXPECT_FALSE(moveFile(testDisk(), from, dir / "moved"));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(readText(dir / "moved"), "private");
    EXPECT_EQ(modeOf(dir / "moved"), 0600u);
}

// Without unnamed files the copy has a hidden name in the user's folder; its
// record is on the disk before the hidden file exists and goes with it.
TEST_F(FileCopyTest, HiddenCopiesAreRecordedWhileTheyExist)
{
    layer.refuse = RecordingFileLayer::fuseExfat;
    std::string recordAtRename;
    int firstRenames = 0;
    layer.beforeRename = [&](const fs::path&, const fs::path& to) {
        // The no-replace rename, then the rename over the placeholder.
        if (to.filename() == "first.jpg" && ++firstRenames == 2)
            return EIO;
        if (to.filename() == "named.jpg")
            for (const auto& r : recordsIn(records))
                recordAtRename = readText(r);
        return 0;
    };
    std::error_code ec;
    auto copy = PendingCopy::make(testDisk(), source("bytes"), dir, Flush::toDisk, ec);
    ASSERT_FALSE(ec);
    ASSERT_FALSE(copy.isUnnamed());
    const auto pending = recordsIn(records);
    ASSERT_EQ(pending.size(), 1u);
    const auto names = namesIn(dir);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(isHiddenCopyName(names[0])) << names[0];
    EXPECT_EQ(readText(pending[0]), "tavro hidden copy\n" + (dir / names[0]).string() + "\n");
    // Flushed, name and all, before the hidden copy was made.
    EXPECT_GE(layer.count(Call::flushFolder, records), 1u);

    // A placeholder that could not be replaced goes, and the next name's
    // note takes the place of its own.
    EXPECT_EQ(copy.link(dir / "first.jpg").value(), EIO);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{names[0]});
    ASSERT_FALSE(copy.link(dir / "named.jpg"));
    // The placeholder is noted before the copy replaces it.
    EXPECT_EQ(recordAtRename,
              "tavro hidden copy\n" + (dir / names[0]).string() + "\nplaceholder " + (dir / "named.jpg").string()
                  + "\n");
    EXPECT_TRUE(recordsIn(records).empty());
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"named.jpg"});
    EXPECT_EQ(readText(dir / "named.jpg"), "bytes");

    // Dropped without a name: hidden copy and record go.
    {
        auto dropped = PendingCopy::make(testDisk(), source("more"), dir, Flush::no, ec);
        ASSERT_FALSE(ec);
        EXPECT_EQ(recordsIn(records).size(), 1u);
    }
    EXPECT_TRUE(recordsIn(records).empty());
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"named.jpg"});
}

// Killed as the placeholder was noted: the placeholder was made before its
// note, and for a moment the record was cut to nothing, so the next start
// found neither the hidden copy nor the empty file under the photo's name
// and both stayed in the user's folder for good.
TEST_F(FileCopyTest, KilledWhileNotingThePlaceholderLeavesNothingAfterTheNextStart)
{
    layer.refuse = RecordingFileLayer::fuseExfat;
    const auto from = source("photo bytes");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::error_code ec;
        auto copy = PendingCopy::make(testDisk(), from, dir, Flush::toDisk, ec);
        killAtRecordNote = true;
        (void)copy.link(dir / "IMG_1.jpg");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed at the note";
    removeInterruptedCopies(records);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{});
    EXPECT_TRUE(recordsIn(records).empty());
}

// At start exactly what our own records name is removed from the user's
// folders, and only while it is still what the record says.
TEST_F(FileCopyTest, InterruptedCopiesAreRemovedAndNothingElse)
{
    int n = 0;
    const auto record = [&](const std::string& text) {
        const auto path = records / ("pending-copy-Rec" + std::to_string(100 + n++));
        writeText(path, text);
        return path;
    };
    const auto hidden = [&](const std::string& name, const std::string& bytes = "partial") {
        writeText(dir / name, bytes);
        return dir / name;
    };
    const std::string head = "tavro hidden copy\n";

    // Removed: a hidden copy, and one with its placeholder never replaced.
    record(head + hidden(".tavro-copy-AAAAAA").string() + "\n");
    record(head + hidden(".tavro-copy-BBBBBB").string() + "\nplaceholder " + hidden("IMG_2.jpg", "").string() + "\n");
    // Kept: the copy replaced its placeholder (the hidden name is gone).
    record(head + (dir / ".tavro-copy-CCCCCC").string() + "\nplaceholder " + hidden("IMG_3.jpg", "photo").string()
           + "\n");
    // Kept: a placeholder that holds something, or lies in another folder.
    record(head + hidden(".tavro-copy-DDDDDD").string() + "\nplaceholder " + hidden("IMG_4.jpg", "photo").string()
           + "\n");
    fs::create_directories(dir / "other");
    writeText(dir / "other" / "IMG_5.jpg", "");
    record(head + hidden(".tavro-copy-EEEEEE").string() + "\nplaceholder " + (dir / "other" / "IMG_5.jpg").string()
           + "\n");
    // Kept: names that are not hidden copies, a folder and a link with such
    // a name, a record of another form, a hidden copy without a record.
    record(head + hidden("IMG_6.jpg").string() + "\n");
    record(head + hidden(".tavro-copy-TOOLONG").string() + "\n");
    fs::create_directories(dir / ".tavro-copy-FFFFFF");
    record(head + (dir / ".tavro-copy-FFFFFF").string() + "\n");
    fs::create_symlink(dir / "IMG_6.jpg", dir / ".tavro-copy-GGGGGG");
    record(head + (dir / ".tavro-copy-GGGGGG").string() + "\n");
    record("something else\n" + hidden(".tavro-copy-HHHHHH").string() + "\n");
    record(head + "relative/.tavro-copy-IIIIII\n");
    hidden(".tavro-copy-JJJJJJ");
    // Kept: a record that is not this user's.
    const auto foreign = record(head + hidden(".tavro-copy-KKKKKK").string() + "\n");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    // Kept with its record: a copy on a card not inserted now.
    const auto away = record(head + (dir / "card" / ".tavro-copy-LLLLLL").string() + "\n");

    const auto removed = removeInterruptedCopies(records);
    std::vector<std::string> removedNames;
    for (const auto& r : removed)
        removedNames.push_back(r.path.filename().string());
    std::sort(removedNames.begin(), removedNames.end());
    EXPECT_EQ(removedNames,
              (std::vector<std::string>{".tavro-copy-AAAAAA", ".tavro-copy-BBBBBB", ".tavro-copy-DDDDDD",
                                        ".tavro-copy-EEEEEE", "IMG_2.jpg"}));
    EXPECT_EQ(namesIn(dir),
              (std::vector<std::string>{".tavro-copy-FFFFFF", ".tavro-copy-GGGGGG", ".tavro-copy-HHHHHH",
                                        ".tavro-copy-JJJJJJ", ".tavro-copy-KKKKKK", ".tavro-copy-TOOLONG", "IMG_3.jpg",
                                        "IMG_4.jpg", "IMG_6.jpg", "other"}));
    EXPECT_EQ(readText(dir / "IMG_3.jpg"), "photo");
    EXPECT_TRUE(fs::exists(dir / "other" / "IMG_5.jpg"));
    // Our records are gone, the foreign one and the card's stay.
    auto left = recordsIn(records);
    std::sort(left.begin(), left.end());
    auto expected = std::vector<fs::path>{foreign, away};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);

    // The card is back: its hidden copy goes at the next start.
    fs::create_directories(dir / "card");
    writeText(dir / "card" / ".tavro-copy-LLLLLL", "partial");
    const auto later = removeInterruptedCopies(records);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].path, dir / "card" / ".tavro-copy-LLLLLL");
    EXPECT_EQ(recordsIn(records), std::vector<fs::path>{foreign});
}
