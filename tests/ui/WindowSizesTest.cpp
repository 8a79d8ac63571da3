// The windows as the app opens them, at their smallest and their default
// sizes, over a model with long texts, live transfers, failures and a USB
// phone: every page shows its texts and controls whole, and a page taller
// than its window says so with a scroll bar.

#include "QuickItems.h"
#include "WholeItems.h"
#include "WindowFixture.h"
#include "platform/UserDefaults.h"
#include "state/ImportSettings.h"
#include "ui/main/MainWindowPresenter.h"
#include "ui/models/HistoryModel.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/panel/USBImportCardModel.h"

#include <QFont>
#include <QGuiApplication>
#include <QTest>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

// Opens the app's real windows through the router over a fixture model and inspects the rendered
// item tree. The fixture fills the model, opens a window at an exact size and steps it through its
// pages, and the tests add their own checks on top. The model has to be filled before pages are
// selected, because keys such as "device:p1" refer to phones added there. Failures list the
// offending items through this printer, one per line; it sits in the global namespace because
// GoogleTest finds it by argument-dependent lookup on Qt's list type.
void PrintTo(const QStringList& l, std::ostream* out) { *out << l.join("\n").toStdString(); }

namespace {

class WindowSizesTest : public WindowFixture {
protected:
    // The font goes in before the base fixture starts, so whatever that creates already measures
    // its text with it. TearDown runs in reverse: the base goes first, then the font comes back.
    void SetUp() override
    {
        // The font most desktops ship with, as the screenshots use.
        savedFont = QGuiApplication::font();
        QFont font = savedFont;
        font.setPointSize(10);
        QGuiApplication::setFont(font);
        WindowFixture::SetUp();
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        QGuiApplication::setFont(savedFont);
    }

    // Returns a copy. An unknown id records a failure without stopping the test and yields a
    // default scene, so the caller carries on with that scene's sizes.
    static WindowRouter::Scene scene(const QString& id)
    {
        for (const auto& s : WindowRouter::scenes())
            if (s.id == id)
                return s;
        ADD_FAILURE() << "no scene " << id.toStdString();
        return {};
    }
    // Opens the window at the size, as a user who dragged its corner there.
    QQuickWindow* open(const QString& id, QSize size)
    {
        QQuickWindow* w = router->open(id);
        // EXPECT rather than ASSERT, since GoogleTest's fatal assertions only compile in functions
        // returning void. The null return leaves it to the caller to stop with its own
        // ASSERT_TRUE.
        EXPECT_TRUE(w);
        if (!w)
            return nullptr;
        w->resize(size);
        settle(*w);
        // Confirms that the requested size was really taken; otherwise the checks that follow
        // would pass or fail at some other size.
        EXPECT_EQ(w->size(), size);
        return w;
    }
    static void settle(QQuickWindow& w)
    {
        // One pass may not be enough, as laying out one item can post events that move another.
        // Each round delivers pending events and then renders a frame, whose image is thrown away.
        // The number of rounds is fixed, so this does not wait for a timed animation to end.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            w.grabWindow();
        }
    }
    // Both checks of one state of a window, named in the failure.
    static void expectWhole(QQuickWindow& w, const std::string& what)
    {
        settle(w);
        // Both helpers return descriptions of the offenders, so an empty list means success and a
        // failure prints what was wrong.
        EXPECT_EQ(cutOffItems(w), QStringList()) << what << " at " << w.width() << "x" << w.height();
        EXPECT_EQ(hiddenScrolling(w), QStringList()) << what << " at " << w.width() << "x" << w.height();
    }

    // Two phones with a long name, one sending with a failure, one on standby
    // with a queued request, syncs in the history, a phone on USB.
    void busyModel()
    {
        PairedDevice pixel = device("p1", "Pixel 8 Pro of the Family Room", clock.t - 2h);
        pixel.photos = 123'456;
        pixel.videos = 7'890;
        pixel.bytes = 987'654'321'000;
        pixel.lastAddress = "192.168.178.142";
        model->didPair(pixel);
        model->didPair(device("p2", "Galaxy S24", clock.t - 26h));
        model->sessionStarted("p1");
        model->setPlan("p1", 480, 12'840'000'000);
        model->uploadBegan("p1", "a", "PXL_20251231_221502123.mp4", 84'200'000, 31'400'000);
        model->uploadBegan("p1", "b", "PXL_20251231_221933456.jpg", 3'400'000, 1'100'000);
        // Runs after uploads "a" and "b" have begun, because the rates are written to entries
        // looked up by those ids.
        model->updateLive("p1", [](LiveSession& s) {
            s.doneCount = 170;
            s.uploads["a"].bytesPerSecond = 9'800'000;
            s.uploads["b"].bytesPerSecond = 2'600'000;
        });
        model->uploadBegan("p1", "c", "20251231_182233.jpg", 4'800'000, 0);
        // "c" ends as failed and "d" as a duplicate, which leaves "a" and "b" as the uploads still
        // running. The queue test compares this message word for word, so change both together.
        model->uploadFinished(
            "p1", "c", "20251231_182233.jpg", 4'800'000,
            LiveSession::Item::State::failed(
                "The file couldn't be saved because the disk is full. Free some space and sync again."));
        model->uploadBegan("p1", "d", "20251231_181500.jpg", 5'100'000, 0);
        model->uploadFinished("p1", "d", "20251231_181500.jpg", 5'100'000, LiveSession::Item::State::duplicate());
        model->enterStandby("p2", session);
        model->syncNow("p1");
        // The sync ends an hour before the fixture's clock and started 3723 s earlier, which is 1h
        // 2m 3s. With the 123,456,789,000 bytes set below, that gives about 33.2 MB/s; the history
        // test expects exactly these figures.
        HistoryEntry long_ = historyEntry("H1", clock.t - 1h, clock.t - 1h - 3723s, "Wi-Fi");
        long_.deviceName = "Pixel 8 Pro of the Family Room, the one on the shelf by the window";
        long_.photos = 12'345;
        long_.videos = 678;
        long_.bytes = 123'456'789'000;
        model->addHistory(long_);
        model->addHistory(historyEntry("H2", clock.t - 30h, clock.t - 30h - 41s, "USB"));
        USBPhoneState phone;
        phone.id = "u";
        phone.name = "Pixel 7a";
        phone.ready = true;
        phone.total = 1'200;
        phone.newCount = 412;
        usb.list = {phone};
        // The list is assigned as a plain field, so the signal has to be sent by hand for
        // listeners to read it again.
        emit usb.phonesChanged();
        model->setServerPort(47813);
    }

    // Every page of the main window, the open sync, the sheet and the question.
    void expectMainWindowWhole(QQuickWindow& w)
    {
        auto* presenter = w.findChild<MainWindowPresenter*>();
        // A failed ASSERT leaves only this helper, and the calling test goes on with its next
        // statement.
        ASSERT_TRUE(presenter);
        for (const char* key : {"overview", "queue", "history", "device:p1", "device:p2"}) {
            presenter->select(key);
            expectWhole(w, key);
        }
        presenter->select("history");
        // The page just selected gets its frames before its objects are looked up and used.
        settle(w);
        w.findChild<HistoryModel*>()->setExpanded(0, true);
        expectWhole(w, "an open sync");
        presenter->select("device:p1");
        settle(w);
        QObject* question = w.findChild<QObject*>("removeConfirmation");
        ASSERT_TRUE(question);
        QMetaObject::invokeMethod(question, "open");
        expectWhole(w, "the removal question");
        // Closed again before moving on, so that the question does not lie over the pairing sheet
        // checked next.
        QMetaObject::invokeMethod(question, "close");
        presenter->select("overview");
        presenter->setShowingPairing(true);
        expectWhole(w, "the pairing sheet");
        presenter->setShowingPairing(false);
    }

    void expectSettingsWhole(QQuickWindow& w)
    {
        // The tabs belong to the item held in the "item" property of "sceneContent", so currentTab
        // is set there and not on the outer object.
        QQuickItem* view = w.findChild<QQuickItem*>("sceneContent")->property("item").value<QQuickItem*>();
        ASSERT_TRUE(view);
        for (int tab = 0; tab < 4; ++tab) {
            view->setProperty("currentTab", tab);
            expectWhole(w, "settings tab " + std::to_string(tab));
        }
    }

    // The application font is global to the process; without restoring it, later tests would run
    // with this one.
    QFont savedFont;
    std::shared_ptr<IdleSession> session = std::make_shared<IdleSession>();
};

TEST_F(WindowSizesTest, EveryWindowHasAMinimumNoLargerThanItsDefault)
{
    for (const auto& s : WindowRouter::scenes()) {
        QQuickWindow* w = router->open(s.id);
        ASSERT_TRUE(w) << s.id.toStdString();
        // A QSize counts as empty when either side is zero or less, so a scene that sets just one
        // side of its minimum fails too.
        EXPECT_FALSE(s.minimumSize.isEmpty()) << s.id.toStdString();
        EXPECT_EQ(w->minimumSize(), s.minimumSize) << s.id.toStdString();
        EXPECT_LE(s.minimumSize.width(), s.size.width()) << s.id.toStdString();
        EXPECT_LE(s.minimumSize.height(), s.size.height()) << s.id.toStdString();
        EXPECT_EQ(w->size(), s.size) << s.id.toStdString();
    }
    EXPECT_EQ(scene("onboarding").minimumSize, scene("onboarding").size) << "onboarding keeps its size";
}

TEST_F(WindowSizesTest, MainWindowShowsEveryPageWholeAtItsMinimumAndDefaultSizes)
{
    busyModel();
    for (QSize size : {scene("main").minimumSize, scene("main").size}) {
        QQuickWindow* w = open("main", size);
        ASSERT_TRUE(w);
        expectMainWindowWhole(*w);
        QQuickItem* sidebar = findItem(w->contentItem(), "sidebarList");
        ASSERT_TRUE(sidebar);
        EXPECT_GE(sidebar->parentItem()->width(), 220) << "the sidebar keeps its width";
        router->dismiss("main");
        // Deletions posted with deleteLater are carried out here, so they don't linger into the
        // pass for the next size. The window pointer of this pass must not be used afterwards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WindowSizesTest, QueueFailuresAndHistoryFiguresReadWhole)
{
    busyModel();
    QQuickWindow* w = open("main", scene("main").minimumSize);
    ASSERT_TRUE(w);
    auto* presenter = w->findChild<MainWindowPresenter*>();
    // Several items can share one object name, for instance one per row, and some may be hidden.
    // This takes the first visible one, or null, which the callers assert on.
    const auto shown = [&](const char* name) -> QQuickItem* {
        for (QQuickItem* item : findItems(w->contentItem(), name))
            if (item->isVisible())
                return item;
        return nullptr;
    };

    presenter->select("queue");
    settle(*w);
    QQuickItem* message = shown("queueMessage");
    ASSERT_TRUE(message);
    const QString failure = "The file couldn't be saved because the disk is full. Free some space and sync again.";
    EXPECT_EQ(message->property("text").toString(), failure);
    EXPECT_FALSE(message->property("truncated").toBool());
    EXPECT_GT(message->property("lineCount").toInt(), 1) << "wrapped, not cut";
    QQuickItem* name = shown("queueName");
    ASSERT_TRUE(name);
    // Compares the top of the message with the bottom of the name in window coordinates, allowing
    // 4 pixels of overlap: with the name ending at 100, the message may start at 96 or lower down.
    EXPECT_GE(message->mapToScene({0, 0}).y(), name->mapToScene({0, name->height()}).y() - 4) << "under the file name";
    bool tooltip = false;
    // The tooltip is recognised by its class and text among all descendants, so it need not be
    // showing and no hover is simulated.
    for (QObject* child : message->findChildren<QObject*>())
        tooltip = tooltip || (child->inherits("QQuickToolTip") && child->property("text").toString() == failure);
    EXPECT_TRUE(tooltip) << "the whole text as its tooltip";

    presenter->select("history");
    settle(*w);
    QQuickItem* deviceName = shown("historyDetailName");
    QQuickItem* figures = shown("historyDetailFigures");
    ASSERT_TRUE(deviceName && figures);
    // Truncation is wanted here: when the row is too narrow, the name is shortened and the figures
    // beside it stay complete.
    EXPECT_TRUE(deviceName->property("truncated").toBool()) << "the long name gives way";
    EXPECT_EQ(figures->property("text").toString(), QString(" \u00b7 Wi-Fi \u00b7 33.2 MB/s \u00b7 1h 2m 3s"));
    EXPECT_FALSE(figures->property("truncated").toBool());
    // Untruncated text could still run past the window, so its right edge is checked as well.
    EXPECT_LE(figures->mapToScene({figures->width(), 0}).x(), w->width()) << "in sight";
}

TEST_F(WindowSizesTest, MainWindowWithoutPhonesShowsWhole)
{
    // The model is left unfilled on purpose, so the pages show their empty states.
    QQuickWindow* w = open("main", scene("main").minimumSize);
    ASSERT_TRUE(w);
    expectWhole(*w, "no phone");
    w->findChild<MainWindowPresenter*>()->select("history");
    expectWhole(*w, "no history");
    w->findChild<MainWindowPresenter*>()->select("queue");
    expectWhole(*w, "nothing syncing");
}

TEST_F(WindowSizesTest, SettingsShowEveryTabWholeAtTheMinimumSize)
{
    busyModel();
    auto& defaults = model->defaults();
    // Both choices are stored before the window opens, so the tabs are built with them from the
    // start.
    defaults.setValue(SettingsKey::destination, QStringLiteral("both"));
    defaults.setValue(SettingsKey::albumMode, QStringLiteral("single"));
    QQuickWindow* w = open("settings", scene("settings").minimumSize);
    ASSERT_TRUE(w);
    expectSettingsWhole(*w);
}

TEST_F(WindowSizesTest, OnboardingShowsEveryPageWhole)
{
    model->setServerPort(47813);
    QQuickWindow* w = open("onboarding", scene("onboarding").minimumSize);
    ASSERT_TRUE(w);
    auto* steps = w->findChild<OnboardingPresenter*>();
    QQuickItem* pages = findItem(w->contentItem(), "onboardingPages");
    ASSERT_TRUE(steps && pages);
    for (int step = 0; step < 5; ++step) {
        // The phone pairs on the connect page: the next page names it.
        if (step == 2)
            model->didPair(device("p1", "Pixel 8 Pro of the Family Room"));
        // The slide between pages runs on a timer that settling does not wait out, so this waits
        // up to 3 seconds for it to stop; a page caught halfway would be measured out of place.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pages->property("moving").toBool(); }, 3000));
        expectWhole(*w, "onboarding step " + std::to_string(step));
        // The test advances by hand after steps 0, 1 and 3. After step 2 it makes no such call, as
        // the phone was paired during that step, and step 4 is the last one checked.
        if (step < 2)
            steps->advance();
        else if (step == 3)
            steps->advance();
    }
}

} // namespace
