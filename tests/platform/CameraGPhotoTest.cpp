// The camera layer against the real libgphoto2 stack, through its
// "Directory Browse" driver over a copy of the fixture camera folder.

#include "CameraTestSupport.h"
#include "platform/CameraBrowser.h"
#include "platform/CameraExif.h"
#include "platform/GPhotoCamera.h"
#include "support/FakeTimer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// Returns the file's bytes unchanged, in binary mode so that image data compares exactly. A file
// that can't be opened gives an empty string, not an error, so check that a download succeeded
// before comparing contents.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // The empty braces are the end-of-stream iterator, so the string is built from everything up
    // to the end of the file.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Takes the fields as UTC, whatever the machine's time zone. Expected values must have the offset
// removed already: 12:30:05 at +02:00 is written as 10:30:05.
std::chrono::system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s)
{
    using namespace std::chrono;
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

class CameraGPhotoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = home.root() / "phone";
        // Each test works on its own copy, so the fixture folder in the source tree stays as it
        // is.
        fs::copy(fs::path(TAVRO_SOURCE_DIR) / "tests/fixtures/camera", folder, fs::copy_options::recursive);
        downloads = home.root() / "downloads";
        fs::create_directories(downloads);
    }

    // Returns after the first delegate event, whether the session opened or failed, so a test that
    // depends on the outcome must look at the event itself. The camera is given a plain pointer to
    // the delegate: declare the delegate before the camera so that it is destroyed after it.
    std::unique_ptr<GPhotoCamera> openCamera(RecordingDelegate& delegate)
    {
        auto camera = std::make_unique<GPhotoCamera>(CameraPort{"Directory Browse", "disk:" + folder.string()},
                                                     GPhotoCamera::Options{"Test Phone", 50ms});
        camera->setDelegate(&delegate);
        camera->requestOpenSession();
        // EXPECT and not ASSERT, because ASSERT macros return without a value and won't compile in
        // a function that returns one.
        EXPECT_TRUE(waitUntil([&] { return !delegate.events.empty(); }));
        return camera;
    }

    // The result points into the caller's vector and is valid only while that vector lives
    // unchanged. Only the name is compared, so the first match wins whatever its folder; null
    // means no match.
    const CameraMediaFile* find(const std::vector<CameraMediaFile>& files, const std::string& name)
    {
        auto it = std::find_if(files.begin(), files.end(), [&](const CameraMediaFile& f) { return f.name == name; });
        return it == files.end() ? nullptr : &*it;
    }

    TempHome home;
    fs::path folder;
    fs::path downloads;
};

TEST_F(CameraGPhotoTest, OpensAndListsTheCatalogueWithFoldersSizesAndDates)
{
    RecordingDelegate delegate;
    auto camera = openCamera(delegate);
    ASSERT_EQ(delegate.events, std::vector<std::string>{"catalogue"});
    EXPECT_EQ(camera->name(), "Test Phone");
    EXPECT_EQ(camera->stableID(), "disk:" + folder.string());

    const auto files = camera->mediaFiles();
    ASSERT_TRUE(files);
    const auto* photo = find(*files, "IMG_20240601_123005.jpg");
    ASSERT_NE(photo, nullptr);
    // The path is split into its parts below the camera's root, so DCIM/Camera becomes two
    // entries.
    EXPECT_EQ(photo->folders, (std::vector<std::string>{"DCIM", "Camera"}));
    EXPECT_EQ(photo->size, static_cast<std::int64_t>(fs::file_size(folder / "DCIM/Camera/IMG_20240601_123005.jpg")));
    ASSERT_TRUE(photo->modificationDate);
    const auto* outside = find(*files, "holiday.jpg");
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->folders, std::vector<std::string>{"Pictures"});
    EXPECT_NE(find(*files, "Screenshot_20240604.png"), nullptr);
    EXPECT_NE(find(*files, "VID_20240603_101010.mp4"), nullptr);
}

TEST_F(CameraGPhotoTest, DownloadsUnderTheGivenNameWithTheExifDate)
{
    RecordingDelegate delegate;
    auto camera = openCamera(delegate);
    // Kept in a local for the whole test, since the photo and video pointers refer to its
    // elements.
    const auto files = *camera->mediaFiles();
    const auto* photo = find(files, "IMG_20240601_123005.jpg");
    ASSERT_NE(photo, nullptr);

    int calls = 0;
    CameraDownloadResult result;
    camera->requestDownload(*photo, downloads, "ABC-IMG.jpg", [&](const CameraDownloadResult& r) {
        ++calls;
        result = r;
    });
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    ASSERT_TRUE(result.download) << result.error;
    EXPECT_EQ(result.download->path, downloads / "ABC-IMG.jpg");
    EXPECT_EQ(slurp(downloads / "ABC-IMG.jpg"), slurp(folder / "DCIM/Camera/IMG_20240601_123005.jpg"));
    // 12:30:05 at +02:00.
    EXPECT_EQ(result.download->exifCreationDate, utc(2024, 6, 1, 10, 30, 5));

    // A video has no EXIF date.
    const auto* video = find(files, "VID_20240603_101010.mp4");
    ASSERT_NE(video, nullptr);
    // Back to zero, or the next wait would end at once on the photo's completion and check the old
    // result.
    calls = 0;
    camera->requestDownload(*video, downloads, "video.mp4", [&](const CameraDownloadResult& r) {
        ++calls;
        result = r;
    });
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    ASSERT_TRUE(result.download) << result.error;
    EXPECT_FALSE(result.download->exifCreationDate);
    EXPECT_EQ(calls, 1);
}

TEST_F(CameraGPhotoTest, FailedCancelledAndAbandonedDownloadsCompleteOnceWithAnError)
{
    RecordingDelegate delegate;
    auto camera = openCamera(delegate);
    auto files = *camera->mediaFiles();
    // A real entry with only its name changed: the folder exists and the file doesn't, so it is
    // the download that fails, not the listing.
    auto missing = files.front();
    missing.name = "gone.jpg";

    std::vector<CameraDownloadResult> results;
    auto record = [&](const CameraDownloadResult& r) { results.push_back(r); };
    camera->requestDownload(missing, downloads, "gone.jpg", record);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_FALSE(results[0].download);
    EXPECT_FALSE(results[0].error.empty());
    EXPECT_FALSE(fs::exists(downloads / "gone.jpg")) << "no half file is left behind";

    // The failed request has already completed, so nothing is waiting here. What matters is that a
    // cancel doesn't carry over to requests made after it.
    camera->cancelDownloads();
    // Requested after the cancel: runs normally.
    camera->requestDownload(files.front(), downloads, "after.jpg", record);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    EXPECT_TRUE(results[1].download) << results[1].error;

    // Still queued when the camera goes away.
    for (int i = 0; i < 5; ++i)
        camera->requestDownload(files.front(), downloads, "late" + std::to_string(i), record);
    // Completions may arrive after the camera is gone, so the callback touches only the results
    // vector. Two earlier results plus these five make the seven awaited below, and each request
    // counts whether it succeeded or not.
    camera.reset();
    ASSERT_TRUE(waitUntil([&] { return results.size() == 7; }));
    // The condition is never true, so this is a plain 50 ms wait in which a second completion of
    // some request would show up as an eighth result.
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(results.size(), 7u);
}

TEST_F(CameraGPhotoTest, AnUnknownDriverReportsTheSessionFailure)
{
    RecordingDelegate delegate;
    // The folder is a real one, which leaves the model name as the only reason to fail.
    GPhotoCamera camera(CameraPort{"No Such Camera Model", "disk:" + folder.string()});
    camera.setDelegate(&delegate);
    camera.requestOpenSession();
    ASSERT_TRUE(waitUntil([&] { return !delegate.events.empty(); }));
    ASSERT_EQ(delegate.events.size(), 1u);
    EXPECT_TRUE(delegate.events[0].starts_with("failed: ")) << delegate.events[0];
    // No list at all, as distinct from a list with no files.
    EXPECT_FALSE(camera.mediaFiles());
}

// Detection used to run every 2 s whatever happened, at about 90 ms of CPU a
// pass; now it follows USB hotplug events and polls only without a monitor.
class CameraBrowserTest : public CameraGPhotoTest {
protected:
    // Additions and removals share one list, so the tests can check their order as well as their
    // number.
    struct Recorder : CameraBrowserDelegate {
        std::vector<std::string> events;
        void deviceAdded(const std::shared_ptr<CameraDevice>& c) override { events.push_back("+" + c->name()); }
        void deviceRemoved(const std::shared_ptr<CameraDevice>& c) override { events.push_back("-" + c->name()); }
    };

    // The browser isn't started yet, so a test can still set up the ports and the monitor. The
    // source uses the fixture's members, so the browser must not outlive the fixture.
    std::unique_ptr<CameraBrowser> makeBrowser()
    {
        CameraBrowser::Options options;
        options.source = [this]() -> std::optional<std::vector<CameraPort>> {
            std::lock_guard lock(mutex);
            // Counted before the failure check, so failed passes count too. No value means that
            // detection failed; an empty list means that no camera is attached.
            ++passes;
            if (detectionFails)
                return std::nullopt;
            return attached;
        };
        options.makeTimer = timers.factory();
        options.monitor = hotplug.factory();
        auto browser = std::make_unique<CameraBrowser>(options);
        browser->setDelegate(&recorder);
        return browser;
    }
    // Changes only what the next pass will find. The browser learns of it through a hotplug event,
    // a timer or detectNow.
    void attach(bool yes)
    {
        std::lock_guard lock(mutex);
        attached.clear();
        if (yes)
            attached.push_back({"Directory Browse", "disk:" + folder.string()});
    }
    int passCount()
    {
        std::lock_guard lock(mutex);
        return passes;
    }
    // Lets a pass that may have been started finish.
    void settle()
    {
        waitUntil([] { return false; }, 20ms);
    }

    FakeTimers timers;
    FakeHotplug hotplug;
    Recorder recorder;
    std::mutex mutex;
    std::vector<CameraPort> attached;
    bool detectionFails = false;
    int passes = 0;
};

TEST_F(CameraBrowserTest, DetectsAtStartAndAfterSettledHotplugEventsOnly)
{
    attach(true);
    auto browser = makeBrowser();
    browser->start();
    EXPECT_TRUE(hotplug.open);
    EXPECT_TRUE(browser->hasMonitor());
    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() == 1; }));
    EXPECT_EQ(recorder.events[0], "+Directory Browse");
    ASSERT_EQ(timers.made.size(), 1u);
    EXPECT_FALSE(timers.made[0]->isActive()) << "nothing scheduled while nothing happens";
    settle();
    EXPECT_EQ(passCount(), 1);

    // A phone brings several interfaces: one pass once they have settled.
    attach(false);
    hotplug.event();
    hotplug.event();
    hotplug.event();
    ASSERT_TRUE(timers.made[0]->isActive());
    EXPECT_EQ(timers.made[0]->delay(), 500ms);
    // Each event starts the delay again, so three events give three starts but a single pass when
    // the timer fires.
    EXPECT_EQ(timers.made[0]->starts(), 3);
    settle();
    EXPECT_EQ(passCount(), 1);
    timers.made[0]->fire();
    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events[1], "-Directory Browse");
    EXPECT_TRUE(browser->devices().empty());
    EXPECT_EQ(passCount(), 2);
    EXPECT_FALSE(timers.made[0]->isActive());

    // Asked for during a pass: another pass follows, so nothing is missed.
    attach(true);
    browser->detectNow();
    browser->detectNow();
    // The first request makes pass three and the second makes pass four. The wait accepts three
    // because the fourth may still be running; the exact count is checked after settling. The
    // fourth finds the same camera, so only one addition is reported.
    ASSERT_TRUE(waitUntil([&] { return passCount() >= 3 && recorder.events.size() == 3; }));
    settle();
    EXPECT_EQ(passCount(), 4);

    browser->stop();
    EXPECT_FALSE(hotplug.open);
    // An event after stop must not start the timer again.
    hotplug.event();
    EXPECT_FALSE(timers.made[0]->isActive());
}

TEST_F(CameraBrowserTest, PollsSlowlyWhereNoMonitorOpens)
{
    hotplug.available = false;
    attach(true);
    auto browser = makeBrowser();
    browser->start();
    EXPECT_FALSE(browser->hasMonitor());
    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() == 1; }));
    ASSERT_EQ(timers.made.size(), 1u);
    ASSERT_TRUE(timers.made[0]->isActive());
    EXPECT_EQ(timers.made[0]->delay(), 30000ms);

    // A failed detection is no reason to drop the camera.
    {
        std::lock_guard lock(mutex);
        detectionFails = true;
    }
    // attach takes the same mutex, which isn't recursive, so the block above has to release it
    // first.
    attach(false);
    timers.made[0]->fire();
    // Polling has to go on after a failed pass, and the camera must still be there although the
    // port list is now empty.
    ASSERT_TRUE(waitUntil([&] { return timers.made[0]->isActive(); }));
    EXPECT_EQ(recorder.events.size(), 1u);

    {
        std::lock_guard lock(mutex);
        detectionFails = false;
    }
    // This pass succeeds with an empty list, and only now is the camera reported as removed.
    timers.made[0]->fire();
    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events[1], "-Directory Browse");

    browser->stop();
    EXPECT_FALSE(timers.made[0]->isActive());
}

TEST(CameraExifTest, ParsesExifDateTexts)
{
    struct Case {
        const char* text;
        const char* offset;
        std::optional<std::chrono::system_clock::time_point> want;
    };
    // The offset is subtracted to get UTC: 12:30:05 at -05:30 becomes 18:00:05. A clock that
    // counts nanoseconds in 64 bits covers roughly the years 1677 to 2262, so 1600 and 2300 lie
    // outside it.
    const Case cases[] = {
        {"2024:06:01 12:30:05", "+02:00", utc(2024, 6, 1, 10, 30, 5)},
        {"2024:06:01 12:30:05", "-05:30", utc(2024, 6, 1, 18, 0, 5)},
        {"2024:06:01 12:30:05", "", std::nullopt}, // local time: checked below
        {"0000:00:00 00:00:00", "", std::nullopt},
        {"", "", std::nullopt},
        {"2024-06-01 12:30:05", "", std::nullopt},
        // Wrapped into a wrong year before (2300 read as 1715): now no date.
        {"2300:01:01 00:00:00", "+00:00", std::nullopt},
        {"1600:01:01 00:00:00", "+00:00", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parseExifDate(c.text, c.offset);
        // An empty expectation normally means that parsing must fail. The exception is the valid
        // text without an offset: its result depends on the machine's time zone, so only its
        // presence is checked.
        if (c.want)
            EXPECT_EQ(got, c.want) << c.text << " " << c.offset;
        else if (std::string(c.text) != "2024:06:01 12:30:05")
            EXPECT_FALSE(got) << c.text;
        else
            EXPECT_TRUE(got);
    }
}

} // namespace
