// Several phones at once, over and over: two and then three Directory Browse
// cameras and fakes are attached, opened, listed, imported from and detached
// while detection keeps running. Two phones used to crash the app (detection
// and each camera called libgphoto2 from threads of their own); run this
// under AddressSanitizer too.

#include "USBFakeCamera.h"
#include "import/InFlightUploads.h"
#include "import/USBImporter.h"
#include "platform/CameraTestSupport.h"
#include "platform/CameraThread.h"
#include "platform/GPhotoCamera.h"
#include "platform/UserDefaults.h"
#include "state/ModelFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;
using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

class USBManyPhonesTest : public ModelTest {
protected:
    void SetUp() override
    {
        makeModel();
        model->defaults().setValue("destination", "folder");
        model->defaults().setValue("folderPath", QString::fromStdString((home.root() / "Imported").string()));
        for (int i = 0; i < 3; ++i) {
            folders.push_back(home.root() / ("phone-" + std::to_string(i)));
            fs::copy(fs::path(TAVRO_SOURCE_DIR) / "tests/fixtures/camera", folders.back(), fs::copy_options::recursive);
        }
        USBImporter::Options options;
        options.browser.makeTimer = browserTimers.factory();
        options.browser.monitor = hotplug.factory();
        // Real detection on the camera thread, plus the disk cameras the test attaches.
        options.browser.source = [this]() -> std::optional<std::vector<CameraPort>> {
            auto found = gphotoAutodetect();
            if (!found)
                found.emplace();
            std::lock_guard lock(mutex);
            found->insert(found->end(), ports.begin(), ports.end());
            return found;
        };
        usb = std::make_unique<USBImporter>(*model, std::make_shared<InFlightUploads>(), std::move(options));
        usb->start();
    }
    void TearDown() override { usb.reset(); }

    static std::string idOf(const fs::path& folder) { return "disk:" + folder.string(); }

    // Plugs in the first count folders and unplugs the others.
    void plug(std::size_t count)
    {
        {
            std::lock_guard lock(mutex);
            ports.clear();
            for (std::size_t i = 0; i < count; ++i)
                ports.push_back({"Directory Browse", idOf(folders[i])});
        }
        hotplug.event();
        ASSERT_FALSE(browserTimers.made.empty());
        browserTimers.made.back()->fire();
    }

    void addFiles(const fs::path& folder, int round)
    {
        for (int i = 0; i < 3; ++i) {
            const auto name = "IMG_r" + std::to_string(round) + "_" + std::to_string(i) + ".jpg";
            writeText(folder / "DCIM/Camera" / name, folder.string() + " " + name);
        }
    }

    bool anyRunning(const std::vector<std::string>& ids)
    {
        for (const auto& id : ids)
            if (usb->isRunning(id))
                return true;
        return false;
    }

    std::vector<fs::path> folders;
    FakeTimers browserTimers;
    FakeHotplug hotplug;
    std::mutex mutex;
    std::vector<CameraPort> ports;
    std::unique_ptr<USBImporter> usb;
};

TEST_F(USBManyPhonesTest, TwoThenThreePhonesAreOpenedListedImportedAndDetachedRepeatedly)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::size_t count = round < 3 ? 2 : 3;
        for (std::size_t i = 0; i < count; ++i)
            addFiles(folders[i], round);
        plug(count);
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < count; ++i)
            ids.push_back(idOf(folders[i]));
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& id : ids)
                if (!usb->phone(id) || !usb->phone(id)->ready)
                    return false;
            return true;
        }));

        auto fake = std::make_shared<FakeCamera>("fake-" + std::to_string(round), "Fake");
        usb->deviceAdded(fake);
        const auto r = std::to_string(round);
        fake->add("DCIM/Camera", "F1_" + r + ".jpg", "fake one " + r);
        fake->add("DCIM/Camera", "F2_" + r + ".mp4", "fake two " + r);
        fake->reportCatalogue();
        ids.push_back("fake-" + std::to_string(round));

        for (const auto& id : ids)
            usb->startImport(id);
        // Detection goes on while the phones download.
        for (int i = 0; i < 5 && anyRunning(ids); ++i) {
            usb->browser().detectNow();
            waitUntil([] { return false; }, 5ms);
        }
        ASSERT_TRUE(waitUntil([&] { return !anyRunning(ids); }, 60s));
        for (const auto& id : ids) {
            ASSERT_TRUE(usb->phone(id));
            EXPECT_EQ(usb->phone(id)->message, "Done. " + std::to_string(usb->phone(id)->imported) + " imported.")
                << id;
            // Counted again now that every phone's run has recorded its files.
            usb->refresh(id);
            EXPECT_EQ(usb->phone(id)->newCount, 0) << id;
        }
        // Every media file of every attached phone is in the index.
        for (std::size_t i = 0; i < count; ++i) {
            for (const auto& e : fs::recursive_directory_iterator(folders[i] / "DCIM")) {
                if (e.is_regular_file() && e.path().string().find(".thumbnails") == std::string::npos) {
                    EXPECT_TRUE(model->isIndexed(USBImporter::sha256Hex(e.path()))) << e.path();
                }
            }
        }
        for (const auto& [location, content] : fake->contents) {
            const auto copy = home.root() / "fake-content";
            writeText(copy, content);
            EXPECT_TRUE(model->isIndexed(USBImporter::sha256Hex(copy))) << location;
        }

        // Unplugged: all of them every other round, else all but the first,
        // one of them while its next run is under way.
        addFiles(folders[0], 100 + round);
        usb->browser().detectNow();
        usb->deviceRemoved(fake);
        if (round % 2 == 0) {
            plug(0);
            ASSERT_TRUE(waitUntil([&] { return usb->phones().empty(); }));
        } else {
            plug(1);
            ASSERT_TRUE(waitUntil([&] { return usb->phones().size() == 1; }));
            // The first is re-listed when it comes back; import what it has
            // now and pull it out mid-run.
            usb->startImport(ids[0]);
            plug(0);
            ASSERT_TRUE(waitUntil([&] { return usb->phones().empty() && !usb->isRunning(ids[0]); }, 60s));
        }
    }
    // Nothing of any phone is left on the camera thread.
    EXPECT_TRUE(waitUntil([] { return CameraThread::process().pending() == 0; }));
}

} // namespace
