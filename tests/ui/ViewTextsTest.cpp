// The texts of the badge, device row, transfer progress and USB card.

#include "ui/views/ViewTexts.h"
#include "ui/panel/USBImportCardModel.h"
#include "ui/views/Symbols.h"

#include "state/DisplayHelpers.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace tavro;

namespace {

// A fixed instant, so that relative texts such as "3 hours ago" do not depend on when the tests
// run.
const Date kNow = Clock::from_time_t(1'767'225'600);

// Builds a session with a plan of fixed size: planBytes is 5,000,000 whatever the count. Uploads
// are keyed by the first of each pair, so a repeated key replaces the earlier upload.
LiveSession session(std::int64_t plan, std::int64_t done,
                    std::vector<std::pair<std::string, LiveSession::Upload>> ups = {})
{
    LiveSession s;
    s.planCount = plan;
    s.planBytes = 5'000'000;
    s.doneCount = done;
    for (auto& [h, u] : ups)
        s.uploads[h] = u;
    return s;
}

} // namespace

TEST(StatusSymbols, EveryStatusHasItsSymbolsAndColour)
{
    struct Case {
        SyncStatus status;
        const char* menuBar;
        const char* badge;
        const char* colour;
    };
    // Only syncing uses one symbol in both places; for the other statuses the menu bar and the
    // badge differ, so swapping the two lookups would fail here.
    const Case cases[] = {
        {SyncStatus::notPaired, "iphone.gen3.slash", "iphone.gen3", "secondary"},
        {SyncStatus::synced, "checkmark.circle", "checkmark", "green"},
        {SyncStatus::syncing, "arrow.triangle.2.circlepath", "arrow.triangle.2.circlepath", "blue"},
        {SyncStatus::error, "exclamationmark.circle", "exclamationmark", "orange"},
        {SyncStatus::offline, "circle.dashed", "moon.zzz", "secondary"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menuBarSymbol(c.status), c.menuBar);
        EXPECT_EQ(badgeSymbol(c.status), c.badge);
        EXPECT_EQ(badgeColorRole(c.status), c.colour);
    }
}

TEST(StatusSymbols, EveryNamedSymbolIsShippedAndDraws)
{
    // Goes through the list the app itself offers, so a name added there is covered without a
    // change here.
    for (const QString& name : symbolNames()) {
        const QImage image = renderSymbol(name, Qt::black, 32);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        // An image can be valid and still wholly transparent, so the pixels are searched until the
        // first one with some alpha.
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(inked) << name.toStdString() << " draws nothing";
    }
    // An unknown name gives a null image, not a blank one, which lets the check above tell a
    // missing symbol from an empty one.
    EXPECT_TRUE(renderSymbol("no.such.symbol", Qt::black, 32).isNull());
}

TEST(DeviceRowSubtitle, FirstMatchingRuleWins)
{
    // The values are name, size in bytes, bytes so far and speed, as the progress test below reads
    // them back.
    const LiveSession::Upload upload{"IMG_1.jpg", 100, 10, 0};
    // Has both an upload and an unfinished plan of 2 of 5, so the first case shows which of them
    // wins.
    const LiveSession uploading = session(5, 2, {{"a", upload}});
    const LiveSession planned = session(5, 2);
    const LiveSession idle = session(0, 0);
    // A plan with 3 of 3 done no longer counts as running: the row says "Connected", not "3 of 3
    // synced".
    const LiveSession finished = session(3, 3);
    PairedDevice never;
    never.name = "Pixel";
    PairedDevice synced = never;
    synced.lastSync = kNow - std::chrono::hours(3);

    // Holds a reference and a pointer to the locals above, which must therefore outlive the table.
    struct Case {
        const char* name;
        const PairedDevice& device;
        bool connected;
        const LiveSession* live;
        bool standby;
        QString expected;
    };
    // Standby puts the relative time in lower case because it stands mid-sentence ("last sync
    // never"), while offline keeps its capital ("Last sync: Never"). The times come from
    // relativeText, so its wording is not pinned here.
    const Case cases[] = {
        {"upload before plan", never, true, &uploading, false, "Receiving IMG_1.jpg"},
        {"plan without upload", never, true, &planned, false, "2 of 5 synced"},
        {"idle connected", never, true, &idle, false, "Connected"},
        {"finished plan connected", never, true, &finished, false, "Connected"},
        {"standby never synced", never, false, nullptr, true, "On standby \u00b7 last sync never"},
        {"standby synced", synced, false, nullptr, true,
         "On standby \u00b7 last sync " + relativeText(synced.lastSync, kNow).toLower()},
        {"offline never synced", never, false, nullptr, false, "Last sync: Never"},
        {"offline synced", synced, false, nullptr, false, "Last sync: " + relativeText(synced.lastSync, kNow)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceRowSubtitle(c.device, c.connected, c.live, c.standby, kNow), c.expected) << c.name;
}

TEST(TransferProgressTexts, LinesFollowTheSession)
{
    // Plan only: just the plan line.
    auto t = transferProgressTexts(session(5, 2));
    EXPECT_FALSE(t.hasCurrent);
    EXPECT_EQ(t.atOnceText, "");
    EXPECT_EQ(t.planText, "2 of 5 files \u00b7 " + byteCountText(5'000'000) + " total");

    // One upload, standing still: no speed, no "at once" line.
    t = transferProgressTexts(session(0, 0, {{"a", {"movie.mp4", 2'000'000, 500'000, 0}}}));
    EXPECT_TRUE(t.hasCurrent);
    EXPECT_EQ(t.name, "movie.mp4");
    EXPECT_EQ(t.sizeText, byteCountText(2'000'000));
    EXPECT_EQ(t.value, 500'000);
    EXPECT_EQ(t.total, 2'000'000);
    EXPECT_EQ(t.bytesText, byteCountText(500'000) + " of " + byteCountText(2'000'000));
    EXPECT_EQ(t.speedText, "");
    EXPECT_EQ(t.atOnceText, "");
    // A plan of 0 files gives no plan line, even though planBytes is set.
    EXPECT_EQ(t.planText, "");

    // Two uploads: the largest is current, speeds are summed.
    t = transferProgressTexts(session(4, 1, {{"a", {"small.jpg", 10, 5, 100}}, {"b", {"big.mp4", 900, 0, 50}}}));
    // Size decides: 900 beats 10, although small.jpg is faster and further along. The speed shown
    // is still that of both, 100 + 50 = 150.
    EXPECT_EQ(t.name, "big.mp4");
    EXPECT_EQ(t.speedText, speedText(150));
    EXPECT_EQ(t.atOnceText, "2 files at once");

    // An empty file still gives the bar a total.
    t = transferProgressTexts(session(0, 0, {{"a", {"empty.txt", 0, 0, 0}}}));
    // Without this the bar would run from 0 to 0.
    EXPECT_EQ(t.total, 1);
}

TEST(USBCardTexts, StatesOfThePhone)
{
    // The default locale holds for the whole process. It is set here for the thousands separator
    // in the button's title and put back to C at the end, so that later tests do not inherit it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    USBPhoneState reading;
    reading.name = "Pixel";
    // There are new items already, yet no import is offered while ready is false.
    reading.newCount = 4;
    reading.message = "Unlock your phone and allow file access.";
    auto t = usbCardTexts(reading);
    EXPECT_EQ(t.title, "Pixel \u00b7 USB");
    EXPECT_EQ(t.subtitle, "Reading the camera roll\u2026");
    EXPECT_EQ(t.action, USBCardTexts::Action::none);
    EXPECT_EQ(t.message, "Unlock your phone and allow file access.");

    // Each state is a copy of the one before, so only the fields set here differ; the message has
    // to be cleared by hand.
    USBPhoneState allHere = reading;
    allHere.ready = true;
    allHere.total = 12;
    allHere.newCount = 0;
    allHere.message.reset();
    t = usbCardTexts(allHere);
    EXPECT_EQ(t.subtitle, "12 items \u00b7 all on this Mac");
    EXPECT_EQ(t.action, USBCardTexts::Action::none);
    EXPECT_EQ(t.message, "");

    USBPhoneState fresh = allHere;
    fresh.total = 5000;
    fresh.newCount = 1234;
    fresh.newBytes = 7'000'000;
    t = usbCardTexts(fresh);
    // The subtitle writes the count plainly, 1234, while the button groups it as 1,234.
    EXPECT_EQ(t.subtitle, "1234 new of 5000 \u00b7 " + byteCountText(7'000'000));
    EXPECT_EQ(t.action, USBCardTexts::Action::importButton);
    EXPECT_EQ(t.importTitle, "Import 1,234 over USB");
    QLocale::setDefault(QLocale::c());
}

TEST(USBCardTexts, ProgressCountsAgainstTheRunsOwnFiles)
{
    // The phone added items during the run, so its live new count grew past
    // the 10 files the run set out to import: the bar still ends at 10.
    USBPhoneState p;
    p.name = "Pixel";
    p.ready = true;
    p.total = 40;
    p.newCount = 13;
    p.importing = true;
    p.runCount = 10;
    p.done = 4;
    p.imported = 3;
    p.current = "IMG_5.jpg";
    auto t = usbCardTexts(p);
    EXPECT_EQ(t.action, USBCardTexts::Action::progress);
    EXPECT_EQ(t.value, 4);
    EXPECT_EQ(t.total, 10);
    // The bar counts the 4 files done, of which 3 were imported as new; 13, the live count,
    // appears nowhere.
    EXPECT_EQ(t.subtitle, "4 of 10 \u00b7 3 new");
    EXPECT_EQ(t.current, "IMG_5.jpg");
    EXPECT_EQ(t.speedText, "") << "no speed text at 0";

    p.bytesPerSecond = 2e6;
    // A run of 0 files still gets a total of 1, so the bar keeps a valid range.
    p.runCount = 0;
    p.current.reset();
    t = usbCardTexts(p);
    EXPECT_EQ(t.total, 1);
    EXPECT_EQ(t.current, "");
    EXPECT_EQ(t.speedText, speedText(2e6));
}
