// Redraws paced to one per interval: the throttle's own rules, then every
// presenter and list model that follows the live state, the status, the
// devices' counts or the index count, each under a bridge with hand-fired
// refresh timers beside the same view under a bridge without them (which
// shows every change at once, the state to end on).

#include "ui/views/RefreshThrottle.h"
#include "FixtureUSB.h"
#include "PaneFixture.h"
#include "ui/main/DevicePresenter.h"
#include "ui/main/OverviewPresenter.h"
#include "ui/models/DevicesSettingsModel.h"
#include "ui/models/HistoryModel.h"
#include "ui/models/QueueModel.h"
#include "ui/panel/SyncNowPresenter.h"
#include "ui/settings/AdvancedSettingsPresenter.h"
#include "ui/views/AppModelBridge.h"

#include <QJsonDocument>
#include <QMetaProperty>
#include <QSignalSpy>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// --- the throttle alone

TEST(RefreshThrottle, FirstChangeAtOnceTheRestAtTheEndOfTheInterval)
{
    // c: a change, f: the interval ends, u: a change the user made (flush).
    // Each step shows "r" when it refreshed the view, "." when not.
    struct Case {
        const char* name;
        // One character per step, and shown has one character for each of them, so the two strings
        // must be equally long.
        const char* steps;
        const char* shown;
    };
    // In "ccccf" the first change refreshes and starts the interval, the next three wait, and its
    // end shows them in one refresh. In "ccfcf" that trailing refresh itself opens an interval, so
    // the change after it waits. "cffc" has two ends because one is not enough: the interval after
    // a refresh must also pass quietly before a change shows at once.
    const Case cases[] = {
        {"a lone change shows at once", "c", "r"},
        {"a burst shows its first and its last change", "ccccf", "r...r"},
        {"an interval after the last refresh ends the burst", "ccff", "r.r."},
        {"after an interval without a refresh a change shows at once again", "cffc", "r..r"},
        {"a change right after the trailing refresh waits", "ccfcf", "r.r.r"},
        {"a steady stream refreshes once per interval", "cccfccfccf", "r..r..r..r"},
        {"the user's change shows at once", "ccu", "r.r"},
        {"nothing waits after the user's change", "ccuf", "r.r."},
        {"nothing to show for the user's change", "cu", "r."},
    };
    for (const auto& c : cases) {
        FakeTimers timers;
        int refreshes = 0;
        RefreshThrottle throttle([&] { ++refreshes; }, std::make_shared<RefreshPacer>(timers.factory()));
        std::string shown;
        for (const char* s = c.steps; *s; ++s) {
            const int before = refreshes;
            if (*s == 'c')
                throttle.request();
            else if (*s == 'u')
                throttle.flush();
            else if (!timers.made.empty())
                timers.made[0]->fire();
            shown += refreshes > before ? 'r' : '.';
        }
        EXPECT_EQ(shown, c.shown) << c.name;
        // The pacer must restart its one timer for each interval; a new one each time would leave
        // made[0], the timer fired above, out of date.
        ASSERT_EQ(timers.made.size(), 1u) << c.name << ": one timer, restarted";
        EXPECT_EQ(timers.made[0]->delay(), 100ms) << c.name;
    }
}

TEST(RefreshThrottle, ThrottlesOfOnePacerRefreshTogether)
{
    // a, b: a change for either of two views; f: the interval ends. Each
    // step shows which views refreshed.
    struct Case {
        const char* name;
        const char* steps;
        std::vector<std::string> shown;
    };
    // In "abbaf" the first a and the first b both show at once although they share an interval,
    // and the later two wait for its end. In "afafafb" the second a still waits after one end,
    // since that view refreshed in the interval just over, while b has been quiet and shows at
    // once.
    const Case cases[] = {
        {"one change of the model shows in both at once", "ab", {"a", "b"}},
        {"what waits shows at the same end of the interval", "abbaf", {"a", "b", ".", ".", "ab"}},
        {"a view quiet for an interval shows at once while another streams",
         "afafafb",
         {"a", ".", ".", "a", ".", "a", "b"}},
    };
    for (const auto& c : cases) {
        FakeTimers timers;
        std::string refreshed;
        auto pacer = std::make_shared<RefreshPacer>(timers.factory());
        RefreshThrottle a([&] { refreshed += 'a'; }, pacer);
        RefreshThrottle b([&] { refreshed += 'b'; }, pacer);
        std::vector<std::string> shown;
        for (const char* s = c.steps; *s; ++s) {
            refreshed.clear();
            if (*s == 'a')
                a.request();
            else if (*s == 'b')
                b.request();
            else
                timers.made[0]->fire();
            // Sorting keeps the test independent of the order in which the pacer refreshes its
            // throttles.
            std::sort(refreshed.begin(), refreshed.end());
            shown.push_back(refreshed.empty() ? "." : refreshed);
        }
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(timers.made.size(), 1u) << c.name << ": one interval for both";
    }
}

TEST(RefreshThrottle, WithoutTimersEveryChangeShows)
{
    // Two ways to have no pacing: no pacer at all, and a pacer without a timer factory. Three
    // requests to each make six refreshes, with nothing held back.
    int refreshes = 0;
    RefreshThrottle unpaced([&] { ++refreshes; });
    RefreshThrottle noTimers([&] { ++refreshes; }, std::make_shared<RefreshPacer>());
    for (int i = 0; i < 3; ++i) {
        unpaced.request();
        noTimers.request();
    }
    EXPECT_EQ(refreshes, 6);
    EXPECT_FALSE(unpaced.isPending());
}

// --- the presenters

// A phone on USB importing.
USBPhoneState importingPhone()
{
    // The id matters to the test that stops this import by name, and usbTick moves the phone's
    // progress on from here.
    USBPhoneState p;
    p.id = "cam1";
    p.name = "Pixel";
    p.ready = true;
    p.total = 5000;
    p.newCount = 2000;
    p.importing = true;
    p.runCount = 2000;
    return p;
}

// The rows of a list model, each a map of role name to value.
QVariant rowsOf(QAbstractItemModel* m)
{
    QVariantList rows;
    const auto roles = m->roleNames();
    for (int r = 0; r < m->rowCount(); ++r) {
        QVariantMap row;
        for (auto it = roles.begin(); it != roles.end(); ++it)
            row[QString::fromLatin1(it.value())] = m->data(m->index(r, 0), it.key());
        rows << row;
    }
    return rows;
}

// Every property of a presenter but the objects it hands on.
QVariant propertiesOf(QObject* presenter)
{
    QVariantMap props;
    // Starting at QObject's own property count skips objectName, which says nothing about what is
    // displayed.
    const QMetaObject* meta = presenter->metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const QVariant v = p.read(presenter);
        // Two views under different bridges hand on different objects, so comparing these pointers
        // would tell them apart even when they show the same thing.
        if (!(v.metaType().flags() & QMetaType::PointerToQObject))
            props[QString::fromLatin1(p.name())] = v;
    }
    return props;
}

// What a view shows now, read afresh.
QVariant current(QObject* view)
{
    // A list model is compared by its rows. Everything else, including the bridge itself, is
    // compared by its properties.
    auto* m = qobject_cast<QAbstractItemModel*>(view);
    return m ? rowsOf(m) : propertiesOf(view);
}

// Compact JSON makes two states comparable as strings and readable in a failure message. Variant
// maps are sorted by key, so equal states give equal text.
std::string text(const QVariant& v)
{
    return QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact).toStdString();
}

// A view bound to a presenter or list model: counts the signals it redraws
// on (a list model's changes, a presenter's NOTIFY signals) and keeps what
// it read at the last of them, as QML would.
class Viewer : public QObject {
    Q_OBJECT
public:
    // The first reading is taken here and is not counted as a redraw.
    explicit Viewer(QObject* view) : view_(view), shown_(current(view))
    {
        // Notify signals are known only as QMetaMethod values at run time, so the slot to connect
        // them to has to be looked up in the same form.
        const QMetaMethod reread = metaObject()->method(metaObject()->indexOfSlot("reread()"));
        if (auto* m = qobject_cast<QAbstractItemModel*>(view)) {
            // The slot takes no arguments, so signals with different parameters can all be
            // connected to it. Together they cover changed, added, removed, moved and reset rows.
            for (const char* sig :
                 {SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>)), SIGNAL(modelReset()),
                  SIGNAL(rowsInserted(QModelIndex, int, int)), SIGNAL(rowsRemoved(QModelIndex, int, int)),
                  SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)), SIGNAL(layoutChanged())})
                connect(m, sig, this, SLOT(reread()));
            return;
        }
        const QMetaObject* meta = view->metaObject();
        // Several properties may share one notify signal. Connecting it once for each of them
        // would count a single emission as several redraws.
        QSet<int> seen;
        for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
            const QMetaMethod notify = meta->property(i).notifySignal();
            if (notify.isValid() && !seen.contains(notify.methodIndex())) {
                seen.insert(notify.methodIndex());
                connect(view, notify, this, reread);
            }
        }
    }
    int redraws() const { return redraws_; }
    std::string shown() const { return text(shown_); }

private slots:
    void reread()
    {
        // The state is read at the moment of the signal and then kept. A change that is never
        // signalled therefore leaves shown() stale, which is how the comparisons with the plain
        // bridge catch it.
        ++redraws_;
        shown_ = current(view_);
    }

private:
    QObject* view_;
    QVariant shown_;
    int redraws_ = 0;
};

// Two bridges stand over one model and one USB source. Views under the paced one are tested, and
// views under the plain one supply the state to expect.
class PacedViewsTest : public PaneFixture {
public:
    void SetUp() override
    {
        PaneFixture::SetUp();
        model->didPair(device("p1", "Pixel"));
        model->didPair(device("p2", "Galaxy"));
        model->sessionStarted("p1");
        model->setPlan("p1", 5000, 5'000'000'000);
        // tick() looks this upload up with at(), so it has to exist before the first tick.
        model->uploadBegan("p1", "h0", "IMG_0.jpg", 100'000, 0);
        // The sync began 60 seconds before the clock's time, which leaves room for the files that
        // file() dates from 59 seconds before it.
        model->addHistory(historyEntry("A", clock.t, clock.t - 60s));
        usb.list = {importingPhone()};

        AppModelBridge::Environment env;
        env.makeTimer = timers.factory();
        // This is the one difference between the two environments; without a refresh timer the
        // plain bridge holds nothing back.
        env.makeRefreshTimer = pace.factory();
        paced = std::make_unique<AppModelBridge>(*model, std::move(env));
        AppModelBridge::Environment plainEnv;
        plainEnv.makeTimer = timers.factory();
        plain = std::make_unique<AppModelBridge>(*model, std::move(plainEnv));
        paced->setUSBSource(&usb);
        plain->setUSBSource(&usb);
    }
    void TearDown() override
    {
        paced->setUSBSource(nullptr);
        plain->setUSBSource(nullptr);
        PaneFixture::TearDown();
    }

    // The interval of every paced view ends.
    void endInterval()
    {
        // The loop runs over a copy, because a refresh may cause another timer to be made and
        // change the original list.
        const auto made = pace.made;
        for (FakeTimer* t : made)
            if (t->isActive())
                t->fire();
    }
    // Until no view waits for its interval.
    void quiet()
    {
        // The first end shows what is still waiting, and that refresh opens an interval of its
        // own. Two more ends, as in the "cffc" case above, bring the pacer back to where a change
        // shows at once.
        for (int i = 0; i < 3; ++i)
            endInterval();
    }

    // --- the changes of a fast sync, one model change each
    void tick(int i)
    {
        model->updateLive("p1", [i](LiveSession& s) {
            auto& u = s.uploads.at("h0");
            // Of 100,000 bytes, i = 0 gives 1% and i = 96 gives 97%, then i = 97 starts again at
            // 1%. The speed below keeps rising, so two ticks with the same percentage still
            // differ.
            u.received = (i % 97 + 1) * 1000; // one more percent each tick
            u.bytesPerSecond = 1000.0 * (i + 1);
        });
    }
    void file(int i)
    {
        ReceivedAsset a;
        // The number is padded with zeros to 64 characters, so every file has its own hash: 7
        // becomes 63 zeros and a 7.
        a.hash = QString::number(i).rightJustified(64, '0').toStdString();
        a.size = 30'000;
        a.name = "IMG_" + std::to_string(i) + ".jpg";
        a.deviceID = "p1";
        // Newest first in the open sync's list: each file joins it.
        a.receivedAt = clock.t - 59s + std::chrono::milliseconds(i);
        model->record(a);
    }
    void error(int i) { model->setLastError("IMG_" + std::to_string(i) + ".jpg: disk full"); }
    void usbTick(int i)
    {
        // The source is edited in place and then announces the change itself, as the model is not
        // involved in USB progress.
        usb.list[0].done = i;
        usb.list[0].current = "IMG_" + std::to_string(i) + ".jpg";
        emit usb.phonesChanged();
    }

    // One view as the views show it: made under a bridge, and kept alive.
    using MakeView = std::function<QObject*(PacedViewsTest&, AppModelBridge&)>;
    // Takes ownership and returns a plain pointer that stays valid until the fixture is destroyed,
    // so a view made in a loop outlives its iteration.
    template <class T> T* keep(std::unique_ptr<T> view)
    {
        T* raw = view.get();
        if (auto* m = qobject_cast<QAbstractItemModel*>(raw))
            watch(*m);
        kept.push_back(std::move(view));
        return raw;
    }

    // Pairs a view with a kind of change that it displays; with any other kind the test would wait
    // for a redraw that need not come.
    struct View {
        const char* name;
        MakeView make;
        void (PacedViewsTest::*change)(int);
    };
    static std::vector<View> views();

    // 1,000 changes of a kind, the interval ending after every `every` of
    // them (0: never): how many of these steps redrew the view.
    int redrawingSteps(const Viewer& view, void (PacedViewsTest::*change)(int), int every = 0)
    {
        // Counts steps that redrew and not the redraws themselves, because one refresh may emit
        // several signals.
        int steps = 0;
        const auto step = [&](const auto& fn) {
            const int before = view.redraws();
            fn();
            steps += view.redraws() > before;
        };
        for (int i = 0; i < 1000; ++i) {
            // The number keeps growing across calls, so a later view's burst does not repeat
            // values the model already holds.
            step([&] { (this->*change)(changes++); });
            // With every = 100 the interval ends after i = 99, 199 and so on up to 999, ten times
            // in all.
            if (every && i % every == every - 1)
                step([&] { endInterval(); });
        }
        return steps;
    }

    int changes = 0; // numbers each change anew
    // The USB source and the timers are declared before the bridges that use them, and the kept
    // views after, so on destruction the views go first, then the bridges, then what those rely
    // on.
    FixtureUSB usb;
    FakeTimers pace;
    std::unique_ptr<AppModelBridge> paced;
    std::unique_ptr<AppModelBridge> plain;
    std::vector<std::unique_ptr<QObject>> kept;
};

// Returns a recipe and not a view, so the same table entry can build one view under the paced
// bridge and another under the plain one. The optional setup runs after setBridge, when the view
// has a model to act on.
template <class T> PacedViewsTest::MakeView presenter(std::function<void(T&)> setUp = {})
{
    return [setUp](PacedViewsTest& t, AppModelBridge& bridge) -> QObject* {
        auto p = std::make_unique<T>();
        p->setBridge(&bridge);
        if (setUp)
            setUp(*p);
        return t.keep(std::move(p));
    };
}

std::vector<PacedViewsTest::View> PacedViewsTest::views()
{
    // Generic, so that it fits each presenter type with a setDeviceID method.
    const auto onP1 = [](auto& p) { p.setDeviceID("p1"); };
    // The device cards, the USB cards and the bridge belong to the fixture already and are
    // returned as they are; the others are created anew for each call and handed to keep().
    return {
        {"device cards", [](PacedViewsTest&, AppModelBridge& b) -> QObject* { return b.deviceCards(); },
         &PacedViewsTest::tick},
        {"status", [](PacedViewsTest&, AppModelBridge& b) -> QObject* { return &b; }, &PacedViewsTest::tick},
        {"error row", [](PacedViewsTest&, AppModelBridge& b) -> QObject* { return &b; }, &PacedViewsTest::error},
        {"USB cards", [](PacedViewsTest&, AppModelBridge& b) -> QObject* { return b.usbCardsModel(); },
         &PacedViewsTest::usbTick},
        {"device pane", presenter<DevicePresenter>(onP1), &PacedViewsTest::tick},
        {"transfer queue", presenter<QueueModel>(), &PacedViewsTest::tick},
        {"Sync Now", presenter<SyncNowPresenter>(onP1), &PacedViewsTest::tick},
        {"overview totals", presenter<OverviewPresenter>(), &PacedViewsTest::file},
        {"devices settings", presenter<DevicesSettingsModel>(), &PacedViewsTest::file},
        {"index count", presenter<AdvancedSettingsPresenter>(), &PacedViewsTest::file},
        {"open sync in the history", presenter<HistoryModel>([](HistoryModel& h) { h.setExpanded(0, true); }),
         &PacedViewsTest::file},
    };
}

// The truth is made after the changes, under the plain bridge: it shows the
// model as it is.
TEST_F(PacedViewsTest, BurstOfAThousandChangesRedrawsTwiceAndEndsOnTheLast)
{
    for (const View& v : views()) {
        SCOPED_TRACE(v.name);
        // The views share one pacer, so the previous view's burst has to settle first or this
        // one's first change could be made to wait.
        quiet();
        Viewer view(v.make(*this, *paced));
        // The interval does not end during these thousand changes, so just the first step may
        // redraw.
        EXPECT_EQ(redrawingSteps(view, v.change), 1) << "the first change at once, the others wait";
        const int before = view.redraws();
        endInterval();
        EXPECT_GT(view.redraws(), before) << "then the last, once";
        EXPECT_EQ(view.shown(), text(current(v.make(*this, *plain)))) << "the burst's last state";
    }
}

TEST_F(PacedViewsTest, EveryViewShowsTheBurstAtOneEndOfTheInterval)
{
    // All the viewers exist before the first change, so every view has something waiting when the
    // one interval ends.
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (const View& v : views())
        viewers.push_back(std::make_unique<Viewer>(v.make(*this, *paced)));
    for (int i = 0; i < 1000; ++i)
        for (auto change :
             {&PacedViewsTest::tick, &PacedViewsTest::file, &PacedViewsTest::error, &PacedViewsTest::usbTick})
            (this->*change)(changes++);
    // The counts are taken just before the interval ends, so the redraws at the start of the burst
    // cannot pass for the one expected here.
    std::vector<int> before;
    for (const auto& v : viewers)
        before.push_back(v->redraws());
    endInterval();
    for (std::size_t i = 0; i < viewers.size(); ++i)
        EXPECT_GT(viewers[i]->redraws(), before[i]) << views()[i].name;
    // A timer for each view would spread the redraws over several moments; a single one proves
    // that the views share their pacer.
    EXPECT_EQ(pace.made.size(), 1u) << "one interval for every view of the bridge: one frame a window";
}

TEST_F(PacedViewsTest, LoneChangeShowsAtOnce)
{
    for (const View& v : views()) {
        SCOPED_TRACE(v.name);
        Viewer view(v.make(*this, *paced));
        // Ends any interval opened for the view before, so that this change is truly a lone one.
        quiet();
        (this->*v.change)(changes++);
        EXPECT_GT(view.redraws(), 0);
        EXPECT_EQ(view.shown(), text(current(v.make(*this, *plain))));
    }
}

TEST_F(PacedViewsTest, ChangesOverOneSecondRedrawAboutTenTimes)
{
    for (const View& v : views()) {
        SCOPED_TRACE(v.name);
        quiet();
        Viewer view(v.make(*this, *paced));
        // One change every millisecond: ten intervals end meanwhile.
        const int shown = redrawingSteps(view, v.change, 100);
        // The first change redraws at once and each of the ten interval ends may redraw once more,
        // which makes 11 steps at most.
        EXPECT_GE(shown, 10) << "the view keeps moving during a long sync";
        EXPECT_LE(shown, 11);
        EXPECT_EQ(view.shown(), text(current(v.make(*this, *plain))));
    }
}

// A change the user makes during a burst: the view it shows in (made under
// the paced bridge, beside one under the plain bridge) shows it at once.
struct UserChange {
    // The burst opens an interval and leaves changes waiting in it, act is what the user does, and
    // target builds the view that has to show the result.
    const char* name;
    void (PacedViewsTest::*burst)(int);
    std::function<void(PacedViewsTest&)> act;
    PacedViewsTest::MakeView target;
};

// Returns a pane of its own on the paced bridge, so the user's change is made in one view and
// looked for in another.
DevicePresenter* devicePane(PacedViewsTest& t)
{
    auto* p = t.keep(std::make_unique<DevicePresenter>());
    p->setBridge(t.paced.get());
    p->setDeviceID("p1");
    return p;
}

// The rename goes through the presenter, as typing and submitting would, because a direct change
// of the model would not count as the user's.
void renameInThePane(PacedViewsTest& t)
{
    auto* p = devicePane(t);
    p->setName("Pixel 9");
    p->submitName();
}

QObject* cardsOf(PacedViewsTest&, AppModelBridge& b) { return b.deviceCards(); }

const UserChange kUserChanges[] = {
    {"RenameInThePaneSeenOnTheCards", &PacedViewsTest::tick, renameInThePane, cardsOf},
    {"RenameInThePaneSeenInTheSettings", &PacedViewsTest::file, renameInThePane, presenter<DevicesSettingsModel>()},
    {"RemovalInThePaneSeenInTheTotals", &PacedViewsTest::file, [](PacedViewsTest& t) { devicePane(t)->remove(); },
     presenter<OverviewPresenter>()},
    {"RemovalInTheSettingsSeenOnTheCards", &PacedViewsTest::tick,
     [](PacedViewsTest& t) {
         auto* s = t.keep(std::make_unique<DevicesSettingsModel>());
         s->setBridge(t.paced.get());
         s->removeDevice("p1");
     },
     cardsOf},
    {"SyncNowSeenInTheQueue", &PacedViewsTest::tick,
     [](PacedViewsTest& t) {
         // The fixture has already started a session for p1, so the tap is made for p2, which has
         // none.
         auto* s = t.keep(std::make_unique<SyncNowPresenter>());
         s->setBridge(t.paced.get());
         s->setDeviceID("p2");
         s->tap();
     },
     presenter<QueueModel>()},
    {"ErrorDismissed", &PacedViewsTest::error, [](PacedViewsTest& t) { t.paced->dismissError(); },
     [](PacedViewsTest&, AppModelBridge& b) -> QObject* { return &b; }},
    {"IndexReset", &PacedViewsTest::file,
     [](PacedViewsTest& t) {
         auto* a = t.keep(std::make_unique<AdvancedSettingsPresenter>());
         a->setBridge(t.paced.get());
         // The reset takes two calls in this order, the question and then its confirmation.
         a->askToReset();
         a->confirmReset();
     },
     presenter<AdvancedSettingsPresenter>()},
    {"USBImportStopped", &PacedViewsTest::usbTick, [](PacedViewsTest& t) { t.paced->stopUSB("cam1"); },
     [](PacedViewsTest&, AppModelBridge& b) -> QObject* { return b.usbCardsModel(); }},
};

// Without this, GoogleTest would print the parameter as raw bytes in its messages.
void PrintTo(const UserChange& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class UserChangeTest : public PacedViewsTest, public ::testing::WithParamInterface<UserChange> {};

TEST_P(UserChangeTest, ShowsAtOnceDuringABurst)
{
    const UserChange& c = GetParam();
    // The view is made before the burst so that it has something out of date to show.
    Viewer view(c.target(*this, *paced));
    for (int i = 0; i < 3; ++i)
        (this->*c.burst)(i);
    // The first of the three changes shows at once and the others wait, so the view must now lag
    // behind the model. If it did not, the check after the user's change would pass without
    // proving anything.
    ASSERT_NE(view.shown(), text(current(c.target(*this, *plain)))) << "a redraw waits for the interval";
    c.act(*this); // no interval ends
    // The plain view is built after the act, so it reads both the waiting burst and the user's
    // change.
    EXPECT_EQ(view.shown(), text(current(c.target(*this, *plain))));
}

// The case names become part of the test names, so they have to be unique and free of spaces,
// unlike the names in views().
INSTANTIATE_TEST_SUITE_P(Views, UserChangeTest, ::testing::ValuesIn(kUserChanges),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

#include "RefreshThrottleTest.moc"
