// What a crashed process leaves in the support folder is removed at the next
// start, before the server listens; what may still be resumed is kept.

#include "ModelFixture.h"

#include "import/FolderWriter.h"
#include "state/Log.h"
#include "state/SupportFolder.h"
#include "support/ExfatDrive.h"
#include "support/KillMidCopy.h"
#include "support/RecordingFileLayer.h"

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

void setModified(const fs::path& p, std::chrono::system_clock::time_point t)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {std::chrono::system_clock::to_time_t(t), 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

} // namespace

// Temporary state files, staging folders and partial uploads that will never
// resume used to stay for good (5,000 empty partials after 5,000 "begin"s).
TEST_F(ModelTest, StartSweepsLeftoversOfACrashedRun)
{
    const auto support = home.support();
    const auto incoming = support / "Incoming";
    const auto staging = support / "Staging";
    fs::create_directories(incoming);
    fs::create_directories(staging / std::string(64, 'a'));
    fs::create_directories(staging / "usb-1234");
    writeText(support / ".index.json.Ab12Cd", std::string(100, 'x'));
    writeText(support / ".devices.json.Zz9911", std::string(10, 'x'));
    writeText(support / ".history.json.q1w2e3", "");
    writeText(support / ".identity.json.r4t5y6", std::string(5, 'x'));
    writeText(support / "notes.txt", "kept");
    writeText(support / "index.json.corrupt-20260101T000000Z", "kept");
    writeText(staging / std::string(64, 'a') / "IMG_1.JPG", std::string(1000, 'x'));
    writeText(staging / "usb-1234" / "IMG_2.JPG", std::string(20, 'x'));

    const std::string stale = std::string(63, 'c') + "1.part", fresh = std::string(63, 'c') + "2.part",
                      empty = std::string(63, 'c') + "3.part";
    writeText(incoming / stale, std::string(3000, 'x'));
    setModified(incoming / stale, clock.t - std::chrono::hours(24 * 31));
    writeText(incoming / fresh, std::string(7, 'x'));
    setModified(incoming / fresh, clock.t - std::chrono::hours(24 * 29));
    writeText(incoming / empty, "");
    setModified(incoming / empty, clock.t);

    bool sweptBeforeServices = false;
    auto env = environment();
    env.startServices = [&](AppModel&) {
        sweptBeforeServices = !fs::exists(incoming / empty) && !fs::exists(staging / "usb-1234");
    };
    model = std::make_unique<AppModel>(env);
    model->start();
    EXPECT_TRUE(sweptBeforeServices);

    for (const char* gone :
         {".index.json.Ab12Cd", ".devices.json.Zz9911", ".history.json.q1w2e3", ".identity.json.r4t5y6"})
        EXPECT_FALSE(fs::exists(support / gone)) << gone;
    EXPECT_TRUE(fs::exists(support / "notes.txt"));
    EXPECT_TRUE(fs::exists(support / "index.json.corrupt-20260101T000000Z"));
    EXPECT_TRUE(fs::is_directory(staging));
    EXPECT_TRUE(fs::is_empty(staging));
    EXPECT_FALSE(fs::exists(incoming / stale));
    EXPECT_FALSE(fs::exists(incoming / empty));
    EXPECT_TRUE(fs::exists(incoming / fresh));

    flushLog();
    const std::string log = file("tavro.log");
    EXPECT_NE(log.find("[INFO] Removed what an earlier run left behind: 4 temporary state file(s), 2 staging "
                       "folder(s), 2 partial upload(s); 4135 bytes freed\n"),
              std::string::npos)
        << log;

    // Nothing left: nothing more is said.
    model = std::make_unique<AppModel>(environment());
    model->start();
    flushLog();
    EXPECT_EQ(file("tavro.log").find("Removed", log.size()), std::string::npos);
}

// On a drive without unnamed files (FUSE, exFAT) a copy goes through a hidden
// ".tavro-copy-XXXXXX" in the user's folder; kill -9 mid-copy left it there
// for good, up to the whole video. Its record in the support folder lets the
// next start remove exactly it, and say so.
TEST_F(ModelTest, ACopyKilledHalfwayLeavesNothingAfterTheNextStart)
{
    for (const bool realDrive : {false, true}) {
        SCOPED_TRACE(realDrive ? "a real exFAT drive" : "a drive as FUSE exFAT answers");
        std::optional<ExfatDrive> drive;
        std::optional<RecordingFileLayer> layer;
        fs::path root = home.root() / "Tree";
        if (realDrive) {
            drive.emplace(home.root());
            if (!drive->mounted()) {
                std::cout << "[  SKIPPED ] " << drive->skipReason() << "\n";
                continue;
            }
            root = drive->root() / "Tree";
        } else {
            layer.emplace();
            layer->refuse = RecordingFileLayer::fuseExfat;
        }
        home.folders().supportDirectory(); // the records' folder
        IncomingMeta meta;
        meta.name = "long.mp4";
        meta.kind = AssetKind::video;
        meta.size = 8 << 20;
        meta.taken = std::chrono::sys_days{std::chrono::year{2026} / 3 / 15};
        PairedDevice pixel;
        pixel.name = "Pixel 8";
        const auto dir = FolderWriter::folderFor(meta, pixel, root);
        ASSERT_TRUE(killMidCopy(home.root() / "long.mp4", [&](const fs::path& source) {
            FolderWriter(testDisk()).write(source, meta, pixel, root, FolderWriter::Filing::copy);
        }));
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(dir))
            left.push_back(e.path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].filename().string().starts_with(".tavro-copy-")) << left[0];

        flushLog();
        const auto logged = file("tavro.log").size();
        makeModel();
        model->start();
        EXPECT_TRUE(fs::is_empty(dir));
        flushLog();
        const auto log = file("tavro.log").substr(logged);
        EXPECT_NE(log.find(", 1 file(s) of interrupted copies: \"" + left[0].string() + "\"; "), std::string::npos)
            << log;
        // Nothing of the records is left either.
        for (const auto& e : fs::directory_iterator(home.support()))
            EXPECT_FALSE(e.path().filename().string().starts_with("pending-copy-")) << e.path();
        model.reset();
    }
}
