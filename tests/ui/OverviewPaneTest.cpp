// The Overview's figures: the "Last sync" line and the totals over all
// phones, which saturate instead of overflowing.

#include "PaneFixture.h"
#include "state/DisplayHelpers.h"
#include "ui/main/OverviewPresenter.h"

#include <QSignalSpy>

#include <limits>

using namespace tavro;
using namespace tavro::test;

namespace {

// The saturated case starts from the largest 64-bit value, so adding even one more item would
// overflow a plain sum.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

class OverviewPaneTest : public PaneFixture {};

// The id doubles as the name, and the fields not set here keep their defaults.
PairedDevice counted(const std::string& id, std::int64_t photos, std::int64_t videos, std::int64_t bytes)
{
    PairedDevice d;
    d.id = id;
    d.name = id;
    d.photos = photos;
    d.videos = videos;
    d.bytes = bytes;
    return d;
}

TEST_F(OverviewPaneTest, TotalsOverAllPhones)
{
    struct Case {
        const char* name;
        std::vector<PairedDevice> devices;
        const char* photos;
        const char* videos;
        std::int64_t bytes;
    };
    // In "sums", 1200 + 34 must read "1,234", with the comma of the US locale that PaneFixture
    // sets. "saturated" puts the maximum on the first phone for photos and bytes but on the second
    // for videos, so the clamp has to work whichever side is large.
    const Case cases[] = {
        {"zero", {counted("a", 0, 0, 0)}, "0", "0", 0},
        {"sums", {counted("a", 1200, 3, 2'000'000), counted("b", 34, 5, 500'000)}, "1,234", "8", 2'500'000},
        {"saturated",
         {counted("a", kMax, 1, kMax), counted("b", 5, kMax, 10)},
         "9,223,372,036,854,775,807",
         "9,223,372,036,854,775,807",
         kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own model, or the phones paired for an earlier case would be added
        // to its totals.
        AppModel m(environment());
        for (const auto& d : c.devices)
            m.didPair(d);
        OverviewPresenter overview(m);
        EXPECT_EQ(overview.photosText(), c.photos);
        EXPECT_EQ(overview.videosText(), c.videos);
        EXPECT_EQ(overview.transferredText(), byteCountText(c.bytes));
        const auto totals = overviewTotals(m.devices());
        EXPECT_EQ(totals.bytes, c.bytes);
    }
    EXPECT_EQ(OverviewPresenter(*model).transferredText(), "Zero KB");
}

TEST_F(OverviewPaneTest, LastSyncLineOnlyOnceAPhoneHasSynced)
{
    OverviewPresenter overview(*model);
    EXPECT_EQ(overview.lastSyncText(), "") << "no phone";
    model->didPair(device("p1", "Pixel"));
    EXPECT_EQ(overview.lastSyncText(), "") << "a phone that never synced";
    // The spy starts after the first pairing, so that signal cannot satisfy the count below.
    QSignalSpy changed(&overview, &OverviewPresenter::changed);
    model->didPair(device("p2", "Galaxy", clock.t - std::chrono::minutes(5)));
    EXPECT_EQ(overview.lastSyncText(), "Last sync 5 minutes ago");
    EXPECT_GE(changed.count(), 1);
}

} // namespace
