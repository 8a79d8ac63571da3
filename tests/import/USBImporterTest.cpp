// The USB importer over fake cameras (tracking, counting, the run and its
// faults) and, end to end, over libgphoto2's Directory Browse driver.

#include "import/USBImporter.h"
#include "USBFakeCamera.h"
#include "import/InFlightUploads.h"
#include "platform/CameraTestSupport.h"
#include "platform/CameraThread.h"
#include "platform/GPhotoCamera.h"
#include "platform/UserDefaults.h"
#include "state/Log.h"
#include "state/ModelFixture.h"
#include "state/SupportFolder.h"
#include "support/TestDisk.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;
using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// A camera's time, as the camera layer reports it.
std::chrono::system_clock::time_point utc(int y, int m, int d, int h = 12)
{
    // The hours count from midnight UTC: utc(2024, 6, 1, 10) is 10:00 on 1 June 2024, and without
    // h the time is noon.
    return std::chrono::sys_days(std::chrono::year(y) / m / d) + std::chrono::hours(h);
}

// Takes the detour over a file because sha256Hex reads from a path; that way expected hashes come
// from the same routine the importer offers. The process id in the name keeps test processes that
// run side by side apart.
std::string hashOf(const std::string& bytes)
{
    const auto p = fs::temp_directory_path() / ("usbtest-" + std::to_string(::getpid()));
    writeText(p, bytes);
    auto h = USBImporter::sha256Hex(p);
    fs::remove(p);
    return h;
}

// Runs a real importer against a model that files into importFolder, with timers, hotplug events
// and port detection replaced by fakes. Time-outs and detection therefore happen when a test
// triggers them. The in-flight set is shared with the importer, so a test can hold a hash just as
// another upload would.
class USBImporterTest : public ModelTest {
protected:
    void SetUp() override
    {
        importFolder = home.root() / "Imported";
        makeModel();
        model->defaults().setValue("destination", "folder");
        model->defaults().setValue("folderPath", QString::fromStdString(importFolder.string()));
        makeUSB();
    }
    // The importer goes first, while the model, timers and ports it was given still exist.
    void TearDown() override { usb.reset(); }

    void makeUSB()
    {
        // The old importer is destroyed before the new one is built, so two of them do not work on
        // the same model at once.
        usb.reset();
        USBImporter::Options options;
        options.makeTimer = runTimers.factory();
        options.browser.makeTimer = browserTimers.factory();
        options.browser.monitor = hotplug.factory();
        options.browser.source = [this] {
            // The list is copied under the same lock a test takes to change it. The optional is
            // set even when the list is empty, which is how a test says that no phone is plugged
            // in.
            std::lock_guard lock(portsMutex);
            return std::optional<std::vector<CameraPort>>(ports);
        };
        usb = std::make_unique<USBImporter>(*model, inFlight, std::move(options));
    }

    std::shared_ptr<FakeCamera> attach(const std::string& id = "phone-1", const std::string& name = "Test Phone")
    {
        // The importer and the test share the camera. Its catalogue stays unset until the test
        // adds files, and nothing is counted before reportCatalogue.
        auto camera = std::make_shared<FakeCamera>(id, name);
        usb->deviceAdded(camera);
        return camera;
    }

    void runToEnd(const std::string& id = "phone-1")
    {
        usb->startImport(id);
        // A start that was refused fails here instead of as a ten second wait. ASSERT leaves just
        // this helper, so the calling test still goes on to its own checks.
        ASSERT_TRUE(usb->isRunning(id));
        waitForEnd();
    }

    // Until the run's last end step (history, log, temporary folder) is done.
    void waitForEnd()
    {
        // The spy sees signals sent from here on, so the run must not have finished before this
        // call. The wait runs the event loop, which delivers the posted completions that carry the
        // run forward.
        QSignalSpy finished(usb.get(), &USBImporter::importFinished);
        ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    }

    USBImporter::Phone phone(const std::string& id = "phone-1")
    {
        // An unknown id gives a default Phone, with nothing ready and all counts at zero. A check
        // that has to tell a missing phone from an idle one must ask usb->phone itself.
        return usb->phone(id).value_or(USBImporter::Phone{});
    }

    std::string log()
    {
        // Flushed first, so that the file holds what has been logged up to now.
        flushLog();
        return readText(home.support() / "tavro.log");
    }

    std::vector<std::string> stagingLeftovers()
    {
        std::vector<std::string> out;
        std::error_code ec;
        // With an error code the iterator does not throw on a missing directory but starts at the
        // end, so no staging directory counts as no leftovers.
        for (const auto& e : fs::directory_iterator(home.folders().stagingDirectory(), ec))
            out.push_back(e.path().filename().string());
        return out;
    }

    // The watchdog of a stopped run's download.
    FakeTimer& watchdog()
    {
        EXPECT_FALSE(runTimers.made.empty());
        // Takes the newest timer made for the importer, so call this after stopImport, and call it
        // afresh for each look instead of keeping the reference: a run may have made another timer
        // since.
        return *runTimers.made.back();
    }

    fs::path importFolder;
    FakeTimers browserTimers;
    FakeTimers runTimers;
    FakeHotplug hotplug;
    std::mutex portsMutex;
    std::vector<CameraPort> ports; // what detection finds
    std::shared_ptr<InFlightUploads> inFlight = std::make_shared<InFlightUploads>();
    std::unique_ptr<USBImporter> usb;
};

// ---------------------------------------------------------------- tracking

TEST_F(USBImporterTest, MediaFilesAreThoseUnderDCIMInAnyCaseWithoutThumbnails)
{
    struct Case {
        const char* folders;
        bool counted;
    };
    const Case cases[] = {
        {"DCIM/Camera", true},
        {"DCIM", true},
        {"dcim/Camera", true},
        {"Dcim/100ANDRO", true},
        {"Phone/DCIM/Camera", true},
        {"DCIM/.thumbnails", false},
        {"DCIM/Camera/.Thumbnails", false},
        {"Pictures/Screenshots", false},
        {"Download", false},
    };
    auto camera = attach();
    // The folders become part of the name, as in "DCIM/Camera.jpg", so each name that comes back
    // tells which case it belongs to.
    for (const auto& c : cases)
        camera->add(c.folders, std::string(c.folders) + ".jpg", "x");
    std::vector<std::string> got;
    for (const auto& f : USBImporter::mediaFiles(*camera))
        got.push_back(f.name);
    std::vector<std::string> want;
    for (const auto& c : cases)
        if (c.counted)
            want.push_back(std::string(c.folders) + ".jpg");
    // Compares order as well as content: mediaFiles has to keep the order of the catalogue.
    EXPECT_EQ(got, want);

    CameraMediaFile top;
    top.name = "x.jpg";
    top.folders = {"DCIM", "", "Camera"};
    EXPECT_EQ(USBImporter::cameraItemPath(top), "DCIM/Camera") << "nameless folders are left out";
}

TEST_F(USBImporterTest, CountsFilesWhoseNameAndSizeTheMacLacks)
{
    // The hash is made up and matches none of the files below. Counting has to work from name and
    // size, since no content has been downloaded yet.
    auto indexed = asset(std::string(64, 'a'), "somebody");
    indexed.name = "IMG_0001.JPG";
    indexed.size = 5;
    model->record(indexed);

    auto camera = attach();
    EXPECT_EQ(camera->sessionRequests, 1);
    camera->add("DCIM/Camera", "img_0001.jpg", "bbbbb");  // same name in other case, same size: present
    camera->add("DCIM/Camera", "IMG_0001.JPG", "cccccc"); // other size: new
    camera->add("DCIM/Camera", "", "ddd");                // no name: key "|3", new
    camera->add("DCIM/.thumbnails", "t.jpg", "eeee");

    // Before the complete catalogue nothing is counted.
    camera->reportItemsAdded();
    EXPECT_FALSE(phone().ready);
    EXPECT_EQ(phone().total, 0);

    QSignalSpy changed(usb.get(), &USBImporter::phonesChanged);
    camera->reportCatalogue();
    EXPECT_TRUE(phone().ready);
    EXPECT_EQ(phone().total, 3);
    // Three files lie under DCIM outside the thumbnails. One matches the index by name and size,
    // which leaves the 6-byte IMG_0001.JPG and the 3-byte nameless file: 2 new files, 9 bytes.
    EXPECT_EQ(phone().newCount, 2);
    EXPECT_EQ(phone().newBytes, 9);
    EXPECT_EQ(changed.count(), 1);

    // Once the complete catalogue has been seen, a report of added items is enough for a recount:
    // the total goes from 3 to 4 and the new files from 2 to 3.
    camera->add("DCIM/Camera", "later.jpg", "ffff");
    camera->reportItemsAdded();
    EXPECT_EQ(phone().total, 4);
    EXPECT_EQ(phone().newCount, 3);

    // QML reads the same through the property.
    const auto maps = usb->property("phones").toList();
    ASSERT_EQ(maps.size(), 1);
    EXPECT_EQ(maps[0].toMap().value("newCount").toLongLong(), 3);
    EXPECT_EQ(maps[0].toMap().value("name").toString(), "Test Phone");
    // A phone with nothing to say has no message key at all, instead of an empty one.
    EXPECT_FALSE(maps[0].toMap().contains("message"));
}

TEST_F(USBImporterTest, FollowsCamerasAndTheirReports)
{
    auto camera = attach("phone-1", "");
    // An empty camera name is replaced by a general one.
    EXPECT_EQ(phone().name, "Phone");
    // The same phone reported again: one record, a new session request.
    auto again = std::make_shared<FakeCamera>("phone-1", "Other");
    usb->deviceAdded(again);
    EXPECT_EQ(usb->phones().size(), 1u);
    EXPECT_EQ(again->sessionRequests, 1);
    EXPECT_EQ(camera->delegate, nullptr) << "the replaced camera is let go";

    again->reportSessionFailed("Could not claim the USB device");
    EXPECT_EQ(phone().message, "Couldn't open the phone: Could not claim the USB device");
    again->reportRestricted();
    EXPECT_EQ(phone().message, "Unlock your phone and allow file access.");
    again->reportCatalogue();
    EXPECT_TRUE(phone().ready);
    EXPECT_EQ(phone().message, "Unlock your phone and allow file access.") << "a count leaves the message";

    // A camera without an id of its own is still counted and removed.
    auto anonymous = std::make_shared<FakeCamera>(std::nullopt, "Anon");
    // It has no stable id, so the importer must tell it apart from other cameras by some other
    // means, both when it is added and when it is removed.
    usb->deviceAdded(anonymous);
    ASSERT_EQ(usb->phones().size(), 2u);
    anonymous->add("DCIM", "a.jpg", "a");
    anonymous->reportCatalogue();
    EXPECT_EQ(usb->phones()[1].total, 1);
    usb->deviceRemoved(anonymous);
    EXPECT_EQ(usb->phones().size(), 1u);

    // The stale camera's removal leaves the current one alone.
    usb->deviceRemoved(camera);
    // Both cameras report the id phone-1, so matching the removal by id alone would drop the
    // record that now belongs to the second one.
    EXPECT_EQ(usb->phones().size(), 1u);
    usb->deviceRemoved(again);
    EXPECT_TRUE(usb->phones().empty());
}

// ---------------------------------------------------------------- the run

TEST_F(USBImporterTest, CleanRunFilesRecordsAndSummarisesUnderASubstituteDevice)
{
    auto camera = attach();
    camera->add("DCIM/Camera", "IMG_1.jpg", "photo one");
    camera->exifDates["IMG_1.jpg"] = utc(2024, 6, 1, 10);
    // Sets a creation date that disagrees with the EXIF date, to show which of them is used. It
    // must come before the next add, while back() is still IMG_1.jpg.
    camera->files->back().creationDate = utc(2020, 1, 1);
    camera->add("DCIM/Camera", "VID_1.mp4", "video one");
    camera->add("DCIM/Screenshots", "Screen.png", "screenshot");
    camera->add("DCIM/Camera", "noextension", "no type");
    camera->reportCatalogue();
    ASSERT_EQ(phone().newCount, 4);
    // Moves the clock between the catalogue and the run, so the startedAt check below tells the
    // start of the run from the time the phone was counted.
    clock.advance(10s);

    runToEnd();
    const auto p = phone();
    EXPECT_EQ(p.message, "Done. 4 imported.");
    EXPECT_FALSE(p.importing);
    EXPECT_FALSE(p.current);
    EXPECT_EQ(p.done, 4);
    EXPECT_EQ(p.imported, 4);
    EXPECT_EQ(p.runCount, 4);
    // The lengths of the four contents in the order they were added: "photo one", "video one",
    // "screenshot" and "no type", 35 bytes together.
    const std::int64_t bytes = 9 + 9 + 10 + 7;
    EXPECT_EQ(p.bytesDone, bytes);
    EXPECT_GT(p.bytesPerSecond, 0);
    EXPECT_EQ(p.newCount, 0) << "recounted at the end";

    ASSERT_EQ(model->index().size(), 4u);
    // The index is keyed by hash. The four names differ, so keying by name loses no entry and
    // makes the checks readable.
    std::map<std::string, ReceivedAsset> byName;
    for (const auto& [hash, a] : model->index())
        byName[a.name] = a;
    EXPECT_EQ(byName["IMG_1.jpg"].kind, AssetKind::photo);
    EXPECT_EQ(byName["IMG_1.jpg"].takenAt, utc(2024, 6, 1, 10)) << "the EXIF date wins";
    EXPECT_EQ(byName["VID_1.mp4"].kind, AssetKind::video);
    EXPECT_EQ(byName["Screen.png"].kind, AssetKind::screenshot);
    EXPECT_EQ(byName["noextension"].kind, AssetKind::photo);
    EXPECT_EQ(byName["IMG_1.jpg"].hash, hashOf("photo one"));
    // Made from the phone's name, not from the camera id, which is phone-1 here.
    EXPECT_EQ(byName["IMG_1.jpg"].deviceID, "usb-Test Phone");
    ASSERT_TRUE(byName["IMG_1.jpg"].filePath);
    EXPECT_EQ(readText(*byName["IMG_1.jpg"].filePath), "photo one");
    for (const auto& [hash, a] : model->index())
        EXPECT_FALSE(inFlight->contains(hash)) << "claims are released";

    ASSERT_FALSE(model->history().empty());
    const auto& h = model->history().front();
    EXPECT_EQ(h.via, "USB");
    EXPECT_EQ(h.deviceID, "usb-Test Phone");
    EXPECT_EQ(h.deviceName, "Test Phone");
    // History knows photos and videos: the screenshot and the file without an extension both count
    // as photos, next to IMG_1.jpg.
    EXPECT_EQ(h.photos, 3);
    EXPECT_EQ(h.videos, 1);
    EXPECT_EQ(h.bytes, bytes);
    EXPECT_EQ(h.startedAt, clock.t);
    EXPECT_NE(log().find("USB import from Test Phone: 3 photos, 1 videos, 0 failed"), std::string::npos);
    EXPECT_TRUE(stagingLeftovers().empty());
}

TEST_F(USBImporterTest, MetaFollowsExtensionAndPath)
{
    struct Case {
        const char* folders;
        const char* name;
        AssetKind kind;
        const char* mime;
    };
    const Case cases[] = {
        {"DCIM/Camera", "IMG.JPG", AssetKind::photo, "image/jpeg"},
        {"DCIM/Camera", "clip.mp4", AssetKind::video, "video/mp4"},
        {"DCIM/Screenshots", "clip.mp4", AssetKind::video, "video/mp4"}, // a screen recording is a video
        {"DCIM/Screenshots", "s.png", AssetKind::screenshot, "image/png"},
        {"DCIM/SCREENSHOTS/x", "s.jpg", AssetKind::screenshot, "image/jpeg"},
        {"DCIM/Camera", "strange.zzqq", AssetKind::photo, ""},
        {"DCIM/Screenshots", "noext", AssetKind::screenshot, ""},
    };
    // A video extension decides first, whatever the folder. Otherwise a Screenshots folder in any
    // case makes a screenshot, and the rest are photos, even with an extension nobody knows, which
    // merely leaves the mime type empty.
    for (const auto& c : cases) {
        // A fresh camera for each case holds a single file, so the reference returned by add stays
        // valid while the case runs.
        FakeCamera cam("x", "x");
        auto& f = cam.add(c.folders, c.name, "1");
        f.modificationDate = utc(2024, 1, 1);
        const auto meta = USBImporter::makeMeta(f, "hash", 1, std::nullopt);
        EXPECT_EQ(meta.kind, c.kind) << c.folders << "/" << c.name;
        EXPECT_EQ(meta.mime, c.mime) << c.name;
        EXPECT_EQ(meta.path, c.folders);
        EXPECT_EQ(meta.modified, utc(2024, 1, 1));
        // No EXIF date is passed and the file has no creation date. The modification date is kept
        // as modified and does not stand in for the time taken.
        EXPECT_FALSE(meta.taken);
    }
    CameraMediaFile nameless;
    EXPECT_EQ(USBImporter::makeMeta(nameless, "h", 0, std::nullopt).name, "file");
}

TEST_F(USBImporterTest, DuplicateContentIsSkippedByHash)
{
    auto camera = attach();
    camera->add("DCIM/Camera", "A.jpg", "same bytes");
    camera->add("DCIM/Camera", "B.jpg", "same bytes");
    camera->reportCatalogue();
    runToEnd();
    EXPECT_EQ(model->index().size(), 1u);
    EXPECT_EQ(phone().done, 2);
    EXPECT_EQ(phone().imported, 1);
    // Each file has 10 bytes. The second one's content has to be read before its hash shows that
    // it is present, so it raises done and bytesDone but not imported.
    EXPECT_EQ(phone().bytesDone, 20) << "a file found present counts its bytes";
    EXPECT_EQ(phone().message, "Done. 1 imported.");
    // B's name-and-size key is still unknown: it counts as new again.
    EXPECT_EQ(phone().newCount, 1);
    EXPECT_EQ(model->history().front().photos, 1);
    EXPECT_TRUE(stagingLeftovers().empty());
}

TEST_F(USBImporterTest, SummaryOfEmptyFailedAndStoppedRuns)
{
    auto camera = attach();
    camera->reportCatalogue();
    runToEnd();
    EXPECT_EQ(phone().message, "Done. 0 imported.");
    // A run that imported nothing leaves no history entry, yet it still writes its summary line to
    // the log.
    EXPECT_TRUE(model->history().empty());
    EXPECT_NE(log().find("USB import from Test Phone: 0 photos, 0 videos, 0 failed"), std::string::npos);

    camera->add("DCIM/Camera", "ok.jpg", "ok");
    camera->add("DCIM/Camera", "bad.jpg", "bad");
    camera->add("DCIM/Camera", "ok2.jpg", "ok2");
    camera->failing = {"bad.jpg"};
    camera->reportCatalogue();
    runToEnd();
    EXPECT_EQ(phone().message, "2 imported, 1 couldn't be read.");
    // A file that could not be read still counts as done: two imported and one failed make 3.
    EXPECT_EQ(phone().done, 3);
    EXPECT_NE(log().find("[ERROR] USB import of bad.jpg failed: I/O problem"), std::string::npos);
    // The failed file was not recorded, so the recount finds it new again and the next import
    // tries it once more.
    EXPECT_EQ(phone().newCount, 1);

    // Stopped while its one file downloads: that file is still carried through.
    camera->failing.clear();
    camera->add("DCIM/Camera", "more.jpg", "more");
    camera->reportCatalogue();
    camera->mode = FakeCamera::Downloads::held;
    usb->startImport("phone-1");
    ASSERT_TRUE(waitUntil([&] { return camera->held.size() == 1; }));
    usb->startImport("phone-1"); // ignored while running
    usb->stopImport("phone-1");
    camera->releaseHeld();
    waitForEnd();
    // Three requests came from the run before and one from this run. Two files were new, as
    // runCount shows, but after the stop the second was not begun.
    EXPECT_EQ(camera->requestedNames.size(), 3u + 1u);
    EXPECT_EQ(phone().message, "Stopped. 1 imported.");
    EXPECT_EQ(phone().done, 1);
    EXPECT_EQ(phone().runCount, 2);

    // A failure outweighs the stop.
    camera->failing = {"more.jpg", "bad.jpg"};
    usb->startImport("phone-1");
    // The release above emptied the held list, so a size of 1 means the download of this new run.
    ASSERT_TRUE(waitUntil([&] { return camera->held.size() == 1; }));
    usb->stopImport("phone-1");
    camera->releaseHeld();
    waitForEnd();
    EXPECT_EQ(phone().message, "0 imported, 1 couldn't be read.");
    EXPECT_TRUE(stagingLeftovers().empty());
}

// ---------------------------------------------------------------- faults

TEST_F(USBImporterTest, TheDownloadNameIsMadeSafeAndTheRunKeepsToIt)
{
    auto camera = attach();
    camera->add("DCIM/Camera", "../../evil:name.jpg", "evil");
    camera->reportCatalogue();
    runToEnd();
    ASSERT_EQ(camera->requestedNames.size(), 1u);
    const auto& requested = camera->requestedNames[0];
    EXPECT_EQ(requested.find('/'), std::string::npos);
    EXPECT_EQ(requested.find(':'), std::string::npos);
    // Each slash and colon becomes an underscore while dots stay: "../../evil:name.jpg" turns into
    // ".._.._evil_name.jpg", put after a prefix that ends in a dash.
    EXPECT_TRUE(requested.ends_with("-.._.._evil_name.jpg")) << requested;
    // The fake reports another name back; the file was read under the requested one.
    EXPECT_EQ(phone().message, "Done. 1 imported.");
    ASSERT_EQ(model->index().size(), 1u);
    const auto a = model->index().begin()->second;
    ASSERT_TRUE(a.filePath);
    // A result of 0 from rfind means the path begins with the import folder. The path is
    // normalised first, since one that contains ".." could begin that way and still lead out of
    // it.
    EXPECT_EQ(fs::path(*a.filePath).lexically_normal().string().rfind(importFolder.string(), 0), 0u);
    EXPECT_FALSE(fs::exists(home.root() / "evil:name.jpg"));
}

TEST_F(USBImporterTest, AFileANetworkUploadHoldsIsLeftToIt)
{
    auto camera = attach();
    camera->add("DCIM/Camera", "held.jpg", "being uploaded");
    camera->add("DCIM/Camera", "free.jpg", "nobody else");
    camera->reportCatalogue();
    const auto heldHash = hashOf("being uploaded");
    // Claimed before the run starts, as a network upload would do it. True means nobody held the
    // hash before.
    ASSERT_TRUE(inFlight->insert(heldHash));
    runToEnd();
    EXPECT_FALSE(model->isIndexed(heldHash));
    EXPECT_TRUE(model->isIndexed(hashOf("nobody else")));
    EXPECT_TRUE(inFlight->contains(heldHash)) << "the upload's claim stays";
    EXPECT_FALSE(inFlight->contains(hashOf("nobody else")));
    // A file left to its upload counts as done but neither as imported nor as failed, so the
    // message speaks of one import and no unread file.
    EXPECT_EQ(phone().done, 2);
    EXPECT_EQ(phone().message, "Done. 1 imported.");
    EXPECT_TRUE(stagingLeftovers().empty());
}

TEST_F(USBImporterTest, ADownloadThatNeverCompletesEndsAtStop)
{
    auto camera = attach();
    camera->add("DCIM/Camera", "stuck.jpg", "stuck");
    camera->add("DCIM/Camera", "next.jpg", "next");
    camera->reportCatalogue();
    camera->mode = FakeCamera::Downloads::held;
    // The cancel is counted but has no effect, so no completion arrives and the importer has to
    // end the run by itself.
    camera->ignoreCancel = true;
    usb->startImport("phone-1");
    ASSERT_TRUE(waitUntil([&] { return camera->held.size() == 1; }));
    usb->stopImport("phone-1");
    // Stopping does not end the download at once: it arms a timer that looks later whether bytes
    // have come in.
    ASSERT_TRUE(watchdog().isActive());
    EXPECT_EQ(watchdog().delay(), 30s);
    // Not a byte in 30 s.
    watchdog().fire();
    waitForEnd();
    // One failure, not two: next.jpg had not been begun when the run was stopped, so it is not
    // counted as unread.
    EXPECT_EQ(phone().message, "0 imported, 1 couldn't be read.");
    EXPECT_FALSE(phone().importing);
    EXPECT_GE(camera->cancels, 1);
    EXPECT_NE(log().find("USB import of stuck.jpg failed"), std::string::npos);

    // The late completion changes nothing.
    camera->releaseHeld();
    // The condition is never met. The wait just gives the late completion 20 ms to be delivered,
    // because checking straight away would pass without testing anything.
    waitUntil([] { return false; }, 20ms);
    EXPECT_EQ(phone().message, "0 imported, 1 couldn't be read.");
    // The late write needs the run's temporary folder. With that gone the stream cannot open its
    // file, so nothing turns up in the staging directory again.
    EXPECT_TRUE(stagingLeftovers().empty());
}

// Stop used to give up on any download still running 5 s later, so a long
// video that was arriving fine was thrown away and counted as unreadable.
TEST_F(USBImporterTest, AfterStopADownloadIsCarriedThroughWhileItReceivesBytes)
{
    struct Case {
        const char* name;
        int receivingLooks; // 30 s looks that see new bytes
        bool completes;     // then it completes, else it stalls
        const char* message;
    };
    const Case cases[] = {
        {"a long video still arriving", 4, true, "Stopped. 1 imported."},
        {"arriving, then stalled", 2, false, "0 imported, 1 couldn't be read."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one importer and one index, so each gets its own phone id, video name
        // and video content. Otherwise the second video could be taken for one already present.
        const std::string id = "phone-" + std::to_string(++n);
        auto camera = attach(id);
        camera->add("DCIM/Camera", "VID_long" + std::to_string(n) + ".mp4", "a long video " + std::to_string(n));
        camera->add("DCIM/Camera", "IMG_next" + std::to_string(n) + ".jpg", "next");
        camera->reportCatalogue();
        camera->mode = FakeCamera::Downloads::held;
        camera->ignoreCancel = true;
        usb->startImport(id);
        ASSERT_TRUE(waitUntil([&] { return camera->held.size() == 1; }));
        usb->stopImport(id);
        for (int look = 0; look < c.receivingLooks; ++look) {
            // Checked before each look, because a look that saw new bytes has to arm the timer
            // again.
            ASSERT_TRUE(watchdog().isActive());
            // The count grows by 1 MiB before the timer fires, so the look finds progress and
            // leaves the download alone.
            camera->received += 1 << 20;
            watchdog().fire();
            EXPECT_EQ(camera->cancels, 0);
            EXPECT_TRUE(phone(id).importing);
        }
        ASSERT_TRUE(watchdog().isActive());
        EXPECT_EQ(watchdog().delay(), 30s);
        if (c.completes)
            camera->releaseHeld();
        else
            watchdog().fire();
        waitForEnd();
        EXPECT_EQ(phone(id).message, c.message);
        EXPECT_EQ(phone(id).done, 1);
        EXPECT_EQ(camera->requestedNames.size(), 1u) << "the next file is not begun";
        // In the first case four looks see new bytes and the download then completes, with no
        // cancel. In the second two looks see new bytes, the third finds the count unchanged and
        // cancels once.
        EXPECT_EQ(camera->cancels, c.completes ? 0 : 1);
    }
    // Just the video of the first case arrived.
    EXPECT_EQ(model->index().size(), 1u);
    EXPECT_TRUE(stagingLeftovers().empty());
}

// A finished run used to keep its camera (session, polling, file list) after
// the phone was unplugged, until the next Import.
TEST_F(USBImporterTest, NothingOfAnUnpluggedPhoneIsKept)
{
    enum class When { neverImported, afterARun, duringARun };
    const When cases[] = {When::neverImported, When::afterARun, When::duringARun};
    int n = 0;
    for (const auto when : cases) {
        SCOPED_TRACE(n);
        const std::string id = "phone-" + std::to_string(++n);
        std::weak_ptr<FakeCamera> weak;
        {
            // The test's own pointer ends with this block. If the weak pointer does not expire
            // afterwards, something else is still holding the camera.
            auto camera = attach(id);
            weak = camera;
            camera->add("DCIM/Camera", "IMG_" + std::to_string(n) + ".jpg", "content " + std::to_string(n));
            camera->reportCatalogue();
            if (when == When::afterARun)
                runToEnd(id);
            if (when == When::duringARun) {
                camera->mode = FakeCamera::Downloads::held;
                usb->startImport(id);
                ASSERT_TRUE(waitUntil([&] { return camera->held.size() == 1; }));
            }
            usb->deviceRemoved(camera);
        }
        // The record is gone at once, but the object may live a little longer while posted
        // completions and the end of a run are worked off. That is why the next check waits.
        EXPECT_FALSE(usb->phone(id));
        EXPECT_TRUE(waitUntil([&] { return weak.expired(); })) << "the camera object is let go";
        EXPECT_FALSE(usb->isRunning(id));
    }

    // The same for a libgphoto2 camera: its session is closed and nothing of
    // it stays queued on the camera thread.
    const auto folder = home.root() / "phone";
    // The fixture is copied into the test's home, so the camera works on a copy and not on the
    // source tree.
    fs::copy(fs::path(TAVRO_SOURCE_DIR) / "tests/fixtures/camera", folder, fs::copy_options::recursive);
    std::weak_ptr<CameraDevice> weak;
    {
        auto camera = std::make_shared<GPhotoCamera>(CameraPort{"Directory Browse", "disk:" + folder.string()},
                                                     GPhotoCamera::Options{"Pixel Fixture", 50ms});
        weak = camera;
        usb->deviceAdded(camera);
        // The importer knows this camera by its port path.
        const std::string id = "disk:" + folder.string();
        ASSERT_TRUE(waitUntil([&] { return phone(id).ready; }));
        runToEnd(id);
        EXPECT_EQ(phone(id).message, "Done. 4 imported.");
        usb->deviceRemoved(camera);
    }
    // Both have to hold together: the camera object is gone and the camera thread has no work left
    // in its queue.
    EXPECT_TRUE(waitUntil([&] { return weak.expired() && CameraThread::process().pending() == 0; }));
}

TEST_F(USBImporterTest, RemovingThePhoneEndsItsRun)
{
    auto camera = attach();
    camera->add("DCIM/Camera", "first.jpg", "first");
    camera->add("DCIM/Camera", "second.jpg", "second");
    camera->reportCatalogue();
    camera->mode = FakeCamera::Downloads::held;
    usb->startImport("phone-1");
    ASSERT_TRUE(waitUntil([&] { return camera->held.size() == 1; }));
    usb->deviceRemoved(camera);
    // The phone disappears from the list at once, while its run is still winding up. The result
    // therefore has to be read from the log, as there is no phone record left to ask.
    EXPECT_TRUE(usb->phones().empty());
    waitForEnd();
    // The download under way counts as failed. The second file was not begun and is not counted.
    EXPECT_NE(log().find("USB import from Test Phone: 0 photos, 0 videos, 1 failed"), std::string::npos);
    EXPECT_TRUE(model->history().empty());
    EXPECT_TRUE(stagingLeftovers().empty());
}

// ---------------------------------------------------------------- end to end

TEST_F(USBImporterTest, ImportsFromADirectoryBrowseCamera)
{
    const auto folder = home.root() / "phone";
    fs::copy(fs::path(TAVRO_SOURCE_DIR) / "tests/fixtures/camera", folder, fs::copy_options::recursive);
    auto camera = std::make_shared<GPhotoCamera>(CameraPort{"Directory Browse", "disk:" + folder.string()},
                                                 GPhotoCamera::Options{"Pixel Fixture", 50ms});
    usb->deviceAdded(camera);
    const std::string id = "disk:" + folder.string();
    ASSERT_TRUE(waitUntil([&] { return phone(id).ready; }));
    EXPECT_EQ(phone(id).total, 4);
    EXPECT_EQ(phone(id).newCount, 4);

    runToEnd(id);
    EXPECT_EQ(phone(id).message, "Done. 4 imported.");
    std::map<std::string, ReceivedAsset> byName;
    for (const auto& [hash, a] : model->index())
        byName[a.name] = a;
    ASSERT_EQ(byName.size(), 4u);
    // The expected time is 10:30:05 UTC, two hours before the 12:30:05 in the file name, so
    // reading the digits of the name as UTC would fail here.
    EXPECT_EQ(byName["IMG_20240601_123005.jpg"].takenAt,
              std::chrono::sys_days(std::chrono::year(2024) / 6 / 1) + 10h + 30min + 5s);
    EXPECT_EQ(byName["VID_20240603_101010.mp4"].kind, AssetKind::video);
    EXPECT_EQ(byName["Screenshot_20240604.png"].kind, AssetKind::screenshot);
    // Hashing the source file as well shows that its bytes came through the download unchanged.
    EXPECT_EQ(byName["IMG_20240601_123005.jpg"].hash,
              USBImporter::sha256Hex(folder / "DCIM/Camera/IMG_20240601_123005.jpg"));
    EXPECT_EQ(model->history().front().videos, 1);
    EXPECT_EQ(phone(id).newCount, 0);
    EXPECT_TRUE(stagingLeftovers().empty());
}

TEST_F(USBImporterTest, PhonesComeAndGoWithDetection)
{
    const auto folder = home.root() / "phone";
    fs::copy(fs::path(TAVRO_SOURCE_DIR) / "tests/fixtures/camera", folder, fs::copy_options::recursive);
    {
        std::lock_guard lock(portsMutex);
        ports = {{"Directory Browse", "disk:" + folder.string()}};
    }
    // The other tests hand cameras to deviceAdded themselves. Here start sets detection going, and
    // the phone has to come from the ports list.
    usb->start();
    const std::string id = "disk:" + folder.string();
    ASSERT_TRUE(waitUntil([&] { return phone(id).ready; }));
    // No name is given for a detected camera, so the model name of its port is shown.
    EXPECT_EQ(phone(id).name, "Directory Browse");
    EXPECT_EQ(phone(id).total, 4);

    {
        std::lock_guard lock(portsMutex);
        // Emptying the list changes nothing by itself: the importer notices when detection looks
        // at the ports again.
        ports.clear();
    }
    // The event does not remove the phone directly. The test then fires the newest browser timer,
    // standing in for the delay before detection looks again, and waits for the result to reach
    // the phone list.
    hotplug.event();
    ASSERT_FALSE(browserTimers.made.empty());
    browserTimers.made.back()->fire();
    ASSERT_TRUE(waitUntil([&] { return usb->phones().empty(); }));
}

} // namespace
