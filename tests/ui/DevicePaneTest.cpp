// The device page: status words, the name field and renaming, the network
// section ("Last sync" from the latest sync only, "Right now"), the Sync Now
// footer, and removal.

#include "PaneFixture.h"
#include "ui/main/DevicePresenter.h"

#include <QSignalSpy>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// The tests change an AppModel, or call the presenter as the page would, and compare the strings
// and signals that DevicePresenter gives back. The fixture pairs two phones and points the pane at
// "p1", with its days counted in UTC so that the machine's time zone does not matter. Tests that
// run through a table build a new model and presenter for each case, so no session or history
// carries over from one case to the next.
class DevicePaneTest : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        PairedDevice d = device("p1", "Pixel 8");
        // Late in the evening on purpose: 23:30 in UTC is 08:30 on the next day in Tokyo, which
        // PairedDayInTheUsersZone relies on.
        d.pairedAt = utc(2025, 12, 3, 23, 30);
        d.photos = 1234;
        d.videos = 56;
        d.bytes = 12'300'000;
        model->didPair(d);
        model->didPair(device("p2", "Galaxy"));
        pane = std::make_unique<DevicePresenter>(*model, QTimeZone::utc());
        pane->setDeviceID("p1");
    }
    std::unique_ptr<DevicePresenter> pane;
    std::shared_ptr<IdleSession> session = std::make_shared<IdleSession>();
};

TEST_F(DevicePaneTest, IdentityAndTotals)
{
    EXPECT_TRUE(pane->exists());
    EXPECT_EQ(pane->title(), "Pixel 8");
    EXPECT_EQ(pane->name(), "Pixel 8");
    EXPECT_EQ(pane->modelText(), "Google Pixel 8");
    EXPECT_EQ(pane->pairedText(), "Dec 3, 2025");
    EXPECT_EQ(pane->photosText(), "1,234");
    EXPECT_EQ(pane->videosText(), "56");
    EXPECT_EQ(pane->transferredText(), "12.3 MB");
    EXPECT_EQ(pane->removeTitle(), "Remove Pixel 8?");
    // This presenter is never given a device ID, and answers with an empty text.
    EXPECT_EQ(DevicePresenter(*model, QTimeZone("Asia/Tokyo")).pairedText(), "") << "no phone chosen";
}

TEST_F(DevicePaneTest, PairedDayInTheUsersZone)
{
    // The same model and phone as the pane's; only the zone differs, and with it the day shown.
    DevicePresenter tokyo(*model, QTimeZone("Asia/Tokyo"));
    tokyo.setDeviceID("p1");
    EXPECT_EQ(tokyo.pairedText(), "Dec 4, 2025");
}

TEST_F(DevicePaneTest, StatusWords)
{
    struct Case {
        const char* name;
        bool connected;
        bool standby;
        const char* status;
    };
    // All four combinations, as the two states can hold together: a connected phone reads
    // "Syncing" even while it is on standby.
    const Case cases[] = {
        {"neither", false, false, "Not connected"},
        {"connected", true, false, "Syncing"},
        {"standby", false, true, "On standby"},
        {"both", true, true, "Syncing"},
    };
    for (const auto& c : cases) {
        AppModel m(environment());
        m.didPair(device("p1", "Pixel"));
        if (c.standby)
            m.enterStandby("p1", session);
        if (c.connected)
            m.sessionStarted("p1");
        DevicePresenter p(m);
        p.setDeviceID("p1");
        EXPECT_EQ(p.statusText(), c.status) << c.name;
        // The footer follows standby alone. In the "both" case the status says "Syncing" while the
        // footer still speaks of standby.
        EXPECT_EQ(p.syncFooter().startsWith("This phone is on standby"), c.standby) << c.name;
    }
    // The fixture's own phone is neither connected nor on standby, so this is the other footer in
    // full.
    EXPECT_EQ(pane->syncFooter(),
              "Android can't be woken over the network. Turn on \u201cStay connected\u201d in the "
              "Android app to make Sync Now instant; otherwise the phone syncs at its next "
              "check-in.");
}

TEST_F(DevicePaneTest, NeverSynced)
{
    // Missing values come in three forms: a word, a dash where the row stays, and an empty text
    // where the row is left out.
    EXPECT_EQ(pane->lastSyncText(), "Never");
    EXPECT_EQ(pane->averageSpeedText(), "\u2014");
    EXPECT_EQ(pane->lastSyncSpeedText(), "") << "no Last sync row in the network section";
    EXPECT_EQ(pane->lastAddressText(), "\u2014");
    EXPECT_EQ(pane->rightNowText(), "");
}

TEST_F(DevicePaneTest, LastSyncRowOfTheNetworkSection)
{
    const Date end = clock.t - 1h;
    // Every entry has the same end and 10 MB, so the speed depends on the start alone: 10 s gives
    // 1 MB/s and 20 s gives 500 KB/s.
    auto entry = [&](const char* id, const char* phone, std::optional<Date> started, std::optional<std::string> via) {
        HistoryEntry e = historyEntry(id, end, started, via);
        e.deviceID = phone;
        e.bytes = 10'000'000;
        return e;
    };
    struct Case {
        const char* name;
        std::vector<HistoryEntry> history; // newest first
        const char* row;
    };
    // The latest entry of this phone decides alone: without a start it gives no row, even if an
    // older one could. A missing transport reads as Wi-Fi. With start and end equal the row shows
    // 10 GB/s, which is 10 MB over one millisecond, so a zero duration does not divide by zero.
    const std::vector<Case> cases = {
        {"none", {}, ""},
        {"only another phone's", {entry("A", "p2", end - 10s, "USB")}, ""},
        {"with start and transport", {entry("A", "p1", end - 10s, "USB")}, "1 MB/s \u00b7 USB"},
        {"without transport", {entry("A", "p1", end - 10s, std::nullopt)}, "1 MB/s \u00b7 Wi-Fi"},
        {"latest without start; older ones not consulted",
         {entry("B", "p1", std::nullopt, "Wi-Fi"), entry("A", "p1", end - 10s, "Wi-Fi")},
         ""},
        {"another phone's newer one is skipped",
         {entry("B", "p2", std::nullopt, "Wi-Fi"), entry("A", "p1", end - 20s, "Wi-Fi")},
         "500 KB/s \u00b7 Wi-Fi"},
        {"stamped at its start", {entry("A", "p1", end, "Wi-Fi")}, "10 GB/s \u00b7 Wi-Fi"},
    };
    for (const auto& c : cases) {
        AppModel m(environment());
        m.didPair(device("p1", "Pixel"));
        // Added from the oldest to the newest, the reverse of the table. As the entries share one
        // end time, only this order tells which is the latest.
        for (auto e = c.history.rbegin(); e != c.history.rend(); ++e)
            m.addHistory(*e);
        DevicePresenter p(m);
        p.setDeviceID("p1");
        EXPECT_EQ(p.lastSyncSpeedText(), c.row) << c.name;
    }
}

TEST_F(DevicePaneTest, RightNowOnlyWithUploadsInFlight)
{
    model->sessionStarted("p1");
    EXPECT_EQ(pane->rightNowText(), "") << "a live entry without uploads";
    model->uploadBegan("p1", "a", "a.jpg", 100, 0);
    model->uploadBegan("p1", "b", "b.jpg", 100, 0);
    // The row adds up the speeds of the running uploads: 1,500,000 and 500,000 bytes per second
    // make 2 MB/s.
    model->updateLive("p1", [](LiveSession& s) {
        s.uploads["a"].bytesPerSecond = 1'500'000;
        s.uploads["b"].bytesPerSecond = 500'000;
    });
    EXPECT_EQ(pane->rightNowText(), "2 MB/s \u00b7 2 files at once");
    model->setLastAddress("p1", "192.168.1.23");
    EXPECT_EQ(pane->lastAddressText(), "192.168.1.23");
}

TEST_F(DevicePaneTest, RenameOnSubmitOnly)
{
    QSignalSpy changed(pane.get(), &DevicePresenter::changed);
    // setName changes only the text in the field; the model and the title keep the old name until
    // submitName.
    pane->setName("Work phone");
    EXPECT_EQ(model->device("p1")->name, "Pixel 8") << "typing alone changes nothing";
    EXPECT_EQ(pane->title(), "Pixel 8");
    pane->submitName();
    EXPECT_EQ(model->device("p1")->name, "Work phone");
    EXPECT_EQ(pane->title(), "Work phone");
    // At least one, as the test does not fix how often the presenter signals for one rename.
    EXPECT_GE(changed.count(), 1);

    pane->setName("  ");
    pane->submitName();
    EXPECT_EQ(model->device("p1")->name, "  ") << "spaces are a name; only an empty one is refused";

    pane->setName("");
    pane->submitName();
    EXPECT_EQ(model->device("p1")->name, "  ");
    EXPECT_EQ(pane->name(), "") << "the field keeps its empty text";
    // Being shown again loads the name from the model, which drops the empty text that was
    // refused.
    pane->appeared();
    EXPECT_EQ(pane->name(), "  ") << "until the page is shown again";
}

TEST_F(DevicePaneTest, AnotherPhoneLoadsItsOwnName)
{
    // Never submitted, so switching to another phone must discard it rather than carry it into
    // that phone's field.
    pane->setName("typed for the first phone");
    pane->setDeviceID("p2");
    EXPECT_EQ(pane->name(), "Galaxy");
    // An unknown ID is accepted and gives an empty page, not a failure.
    pane->setDeviceID("gone");
    EXPECT_EQ(pane->name(), "");
    EXPECT_FALSE(pane->exists());
}

TEST_F(DevicePaneTest, RemoveThenTheWindowLeaves)
{
    QSignalSpy removed(pane.get(), &DevicePresenter::removed);
    pane->remove();
    EXPECT_FALSE(model->device("p1"));
    // The signal comes from the page's own remove(), once, and the pane keeps its ID, which now
    // finds no phone.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(pane->exists());
}

TEST_F(DevicePaneTest, RemovedElsewhereShowsDeviceRemoved)
{
    QSignalSpy changed(pane.get(), &DevicePresenter::changed);
    QSignalSpy removed(pane.get(), &DevicePresenter::removed);
    // Goes past the presenter, which must notice from the model and report a change so that the
    // page can redraw.
    model->removeDevice("p1");
    EXPECT_FALSE(pane->exists());
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(removed.count(), 0) << "only the page's own Remove leaves the page";
}

} // namespace
