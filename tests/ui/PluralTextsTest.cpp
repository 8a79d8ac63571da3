// Count texts with the English table installed: one photo, one video, one
// item, one file; the callers hand the count to the table so it can pick.

#include "PaneFixture.h"
#include "state/DisplayHelpers.h"
#include "ui/main/DevicePresenter.h"
#include "ui/panel/USBImportCardModel.h"
#include "ui/views/PlatformWords.h"
#include "ui/views/ViewTexts.h"

#include <functional>

using namespace tavro;
using namespace tavro::test;

namespace {

class PluralTextsTest : public PaneFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(PlatformWords::install()); }

    // The device pane's "Right now" line while n uploads of 1 MB/s each are
    // in flight, on a phone of its own.
    QString rightNow(int n)
    {
        const std::string id = "phone" + std::to_string(n);
        model->didPair(device(id, "Pixel"));
        model->sessionStarted(id);
        for (int i = 0; i < n; ++i)
            model->uploadBegan(id, std::to_string(i), "a.jpg", 100, 0);
        model->updateLive(id, [](LiveSession& s) {
            for (auto& [hash, upload] : s.uploads)
                upload.bytesPerSecond = 1'000'000;
        });
        DevicePresenter pane(*model);
        pane.setDeviceID(QString::fromStdString(id));
        return pane.rightNowText();
    }
};

USBPhoneState allOnThisMac(std::int64_t total)
{
    USBPhoneState phone;
    phone.ready = true;
    phone.total = total;
    return phone;
}

LiveSession uploading(int n)
{
    LiveSession s;
    for (int i = 0; i < n; ++i)
        s.uploads[std::to_string(i)] = LiveSession::Upload{"a.jpg", 100, 0, 0};
    return s;
}

TEST_F(PluralTextsTest, TheTablePicksTheFormByTheCount)
{
    struct Case {
        std::function<QString()> text;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {[] { return countText(0, 0); }, "0 photos"},
        {[] { return countText(1, 0); }, "1 photo"},
        {[] { return countText(0, 1); }, "1 video"},
        {[] { return countText(0, 4); }, "4 videos"},
        {[] { return countText(2, 1); }, "2 photos and 1 video"},
        {[] { return countText(1, 1); }, "1 photo and 1 video"},
        {[] { return countText(5'000'000'000, 0); }, "5000000000 photos"},
        {[] { return usbCardTexts(allOnThisMac(1)).subtitle; }, "1 item \u00b7 all on this computer"},
        {[] { return usbCardTexts(allOnThisMac(12)).subtitle; }, "12 items \u00b7 all on this computer"},
        {[] { return transferProgressTexts(uploading(2)).atOnceText; }, "2 files at once"},
        {[this] { return rightNow(1); }, "1 MB/s \u00b7 1 file at once"},
        {[this] { return rightNow(2); }, "2 MB/s \u00b7 2 files at once"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text(), QString::fromUtf8(c.shown));
}

} // namespace
