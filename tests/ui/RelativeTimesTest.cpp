// Relative times in the windows and the panel move on with the clock while
// they are shown: within seconds of the minute they turn, and at once when
// their page is shown again. The clock and the ticks' timers are the test's.

#include "QuickItems.h"
#include "WindowFixture.h"
#include "ui/main/MainWindowPresenter.h"
#include "ui/shell/StatusTray.h"
#include "ui/views/RelativeTimesTicker.h"

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

class RelativeTimesTest : public WindowFixture {
protected:
    QQuickWindow* open(const QString& id)
    {
        QQuickWindow* w = router->open(id);
        EXPECT_TRUE(w);
        QCoreApplication::processEvents();
        return w;
    }
    QString text(QQuickWindow* w, const QString& name) const
    {
        for (QQuickItem* item : findItems(w->contentItem(), name))
            if (item->isVisible())
                return item->property("text").toString();
        return "<no shown " + name + ">";
    }
    // The timers of the shown pages' next tick.
    std::vector<FakeTimer*> tickTimers() const
    {
        std::vector<FakeTimer*> out;
        for (FakeTimer* t : timers.made)
            if (t->isActive() && t->delay() == RelativeTimesTicker::kInterval)
                out.push_back(t);
        return out;
    }
    // The clock moves on by that much (the tick's interval past the minute
    // by default), and each page ticks.
    void timePasses(std::chrono::seconds by = 60s + RelativeTimesTicker::kInterval)
    {
        clock.advance(by);
        for (FakeTimer* t : tickTimers())
            t->fire();
        QCoreApplication::processEvents();
    }
};

TEST_F(RelativeTimesTest, OverviewAndDevicePageMoveOnWhileShown)
{
    model->didPair(device("p1", "Pixel", clock.t));
    QQuickWindow* w = open("main");
    ASSERT_TRUE(w);
    EXPECT_EQ(text(w, "overviewLastSync"), "Last sync Just now");
    EXPECT_EQ(text(w, "deviceSubtitle"), "Last sync: Just now");
    ASSERT_EQ(tickTimers().size(), 1u) << "only the shown page ticks";
    EXPECT_LT(RelativeTimesTicker::kInterval, 1min) << "at least once a minute";

    // Tick by tick: "Just now" gives way at most one tick after the minute.
    auto waited = 0s;
    while (text(w, "overviewLastSync") == "Last sync Just now" && waited < 5min) {
        timePasses(RelativeTimesTicker::kInterval);
        waited += RelativeTimesTicker::kInterval;
    }
    EXPECT_LE(waited, 60s + RelativeTimesTicker::kInterval);
    EXPECT_EQ(text(w, "overviewLastSync"), "Last sync 1 minute ago");
    EXPECT_EQ(text(w, "deviceSubtitle"), "Last sync: 1 minute ago") << "the card below says the same";
    EXPECT_EQ(tickTimers().size(), 1u) << "and on it goes";

    auto* presenter = w->findChild<MainWindowPresenter*>();
    presenter->select("device:p1");
    QCoreApplication::processEvents();
    EXPECT_EQ(text(w, "deviceLastSync"), "1 minute ago");
    timePasses(2min);
    EXPECT_EQ(text(w, "deviceLastSync"), "3 minutes ago");
    EXPECT_EQ(tickTimers().size(), 1u) << "the hidden Overview stopped ticking";

    // Hidden, it waits; shown again, it is right at once.
    clock.advance(1h);
    presenter->select("overview");
    QCoreApplication::processEvents();
    EXPECT_EQ(text(w, "overviewLastSync"), "Last sync 1 hour ago");
}

TEST_F(RelativeTimesTest, HistoryDayTitlesTurnAtMidnight)
{
    clock.advance(12h); // midday, in the zones the test runs in
    model->didPair(device("p1", "Pixel"));
    model->addHistory(historyEntry("A", clock.t - 1min));
    QQuickWindow* w = open("main");
    ASSERT_TRUE(w);
    w->findChild<MainWindowPresenter*>()->select("history");
    QCoreApplication::processEvents();
    EXPECT_EQ(text(w, "historyDay"), QString("Today"));
    timePasses(24h);
    EXPECT_EQ(text(w, "historyDay"), QString("Yesterday"));
}

TEST_F(RelativeTimesTest, SettingsDevicesTabMovesOnWhileShown)
{
    model->didPair(device("p1", "Pixel", clock.t));
    QQuickWindow* w = open("settings");
    ASSERT_TRUE(w);
    QQuickItem* view = w->findChild<QQuickItem*>("sceneContent")->property("item").value<QQuickItem*>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(tickTimers().empty()) << "the General tab shows no relative time";
    view->setProperty("currentTab", 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(w, "lastSync"), "Just now");
    timePasses(5min);
    EXPECT_EQ(text(w, "lastSync"), "5 minutes ago");
    view->setProperty("currentTab", 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tickTimers().empty()) << "a hidden tab stops ticking";
}

TEST_F(RelativeTimesTest, PanelMovesOnWhileShown)
{
    model->didPair(device("p1", "Pixel", clock.t));
    const auto subtitle = [&](QQuickWindow* panel) {
        auto* item = findItem(panel->contentItem(), "deviceSubtitle");
        return item ? item->property("text").toString() : QString("<no card>");
    };
    // No tray: the panel is a window of its own, shown at once.
    StatusTray tray(*bridge, *engine, false);
    tray.showPanelWindow();
    QQuickWindow* panel = tray.panel();
    ASSERT_TRUE(panel && panel->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(subtitle(panel), "Last sync: Just now");
    ASSERT_EQ(tickTimers().size(), 1u);

    // Tick by tick: "Just now" gives way at most one tick after the minute.
    auto waited = 0s;
    while (subtitle(panel) == "Last sync: Just now" && waited < 5min) {
        timePasses(RelativeTimesTicker::kInterval);
        waited += RelativeTimesTicker::kInterval;
    }
    EXPECT_LE(waited, 60s + RelativeTimesTicker::kInterval);
    EXPECT_EQ(subtitle(panel), "Last sync: 1 minute ago");

    // Hidden, it waits; shown again, it is right at once.
    panel->hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tickTimers().empty()) << "a hidden panel stops ticking";
    clock.advance(1h);
    tray.showPanelWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(subtitle(panel), "Last sync: 1 hour ago");
    EXPECT_EQ(tickTimers().size(), 1u);
}

} // namespace
