// Relative times in the windows move on with the clock while they are shown:
// once a minute, and at once when their page is shown again. The clock and
// the minute's timer are the test's.

#include "PaneFixture.h"
#include "QuickItems.h"
#include "ui/AppModelBridge.h"
#include "ui/MainWindowPresenter.h"
#include "ui/QmlSetup.h"
#include "ui/WindowRouter.h"

#include <QQmlEngine>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

class RelativeTimesTest : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        AppModelBridge::Environment env;
        env.makeTimer = timers.factory();
        bridge = std::make_unique<AppModelBridge>(*model, std::move(env));
        registerQmlTypes();
        engine = std::make_unique<QQmlEngine>();
        prepareEngine(*engine);
        router = std::make_unique<WindowRouter>(*engine, *bridge);
    }
    void TearDown() override
    {
        router.reset();
        engine.reset();
        PaneFixture::TearDown();
    }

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
    // The timers waiting for a minute, as the windows started them.
    std::vector<FakeTimer*> minuteTimers() const
    {
        std::vector<FakeTimer*> out;
        for (FakeTimer* t : timers.made)
            if (t->isActive() && t->delay() == 1min)
                out.push_back(t);
        return out;
    }
    // The clock moves on by that much, and each minute's timer fires.
    void minutePasses(std::chrono::seconds by = 61s)
    {
        clock.advance(by);
        for (FakeTimer* t : minuteTimers())
            t->fire();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<AppModelBridge> bridge;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<WindowRouter> router;
};

TEST_F(RelativeTimesTest, OverviewAndDevicePageMoveOnEveryMinuteWhileShown)
{
    model->didPair(device("p1", "Pixel", clock.t));
    QQuickWindow* w = open("main");
    ASSERT_TRUE(w);
    EXPECT_EQ(text(w, "overviewLastSync"), "Last sync Just now");
    EXPECT_EQ(text(w, "deviceSubtitle"), "Last sync: Just now");
    ASSERT_EQ(minuteTimers().size(), 1u) << "only the shown page ticks";

    minutePasses();
    EXPECT_EQ(text(w, "overviewLastSync"), "Last sync 1 minute ago");
    EXPECT_EQ(text(w, "deviceSubtitle"), "Last sync: 1 minute ago") << "the card below says the same";
    EXPECT_EQ(minuteTimers().size(), 1u) << "and again a minute later";

    auto* presenter = w->findChild<MainWindowPresenter*>();
    presenter->select("device:p1");
    QCoreApplication::processEvents();
    EXPECT_EQ(text(w, "deviceLastSync"), "1 minute ago");
    minutePasses(2min);
    EXPECT_EQ(text(w, "deviceLastSync"), "3 minutes ago");
    EXPECT_EQ(minuteTimers().size(), 1u) << "the hidden Overview stopped ticking";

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
    minutePasses(24h);
    EXPECT_EQ(text(w, "historyDay"), QString("Yesterday"));
}

TEST_F(RelativeTimesTest, SettingsDevicesTabMovesOnWhileShown)
{
    model->didPair(device("p1", "Pixel", clock.t));
    QQuickWindow* w = open("settings");
    ASSERT_TRUE(w);
    QQuickItem* view = w->findChild<QQuickItem*>("sceneContent")->property("item").value<QQuickItem*>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(minuteTimers().empty()) << "the General tab shows no relative time";
    view->setProperty("currentTab", 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(w, "lastSync"), "Just now");
    minutePasses(5min);
    EXPECT_EQ(text(w, "lastSync"), "5 minutes ago");
    view->setProperty("currentTab", 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(minuteTimers().empty()) << "a hidden tab stops ticking";
}

} // namespace
