// The main window as loaded: the page follows the sidebar (clicks and arrow
// keys), the pairing sheet opens, closes by Cancel, Escape and a pairing, the
// device page renames on Return and removes after its question, every page
// reads to a screen reader, and a window opened again starts afresh.

#include "AccessibleItems.h"
#include "QuickItems.h"
#include "WindowFixture.h"
#include "ui/main/MainWindowPresenter.h"
#include "ui/models/HistoryModel.h"
#include "ui/models/QueueModel.h"
#include "ui/panel/USBImportCardModel.h"
#include "ui/shell/WindowRouter.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/QmlSetup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// These tests load the MainWindow view into a real window and use it as a person would, by clicks
// and keys, while also changing the model behind it. load() creates the view with the fixture's
// bridge and finds the presenter inside it; after each action settle() lets events and drawing
// catch up before anything is checked. Items are found by object name, and only those on screen
// count as shown. Checks compare what is visible with the presenter's state and the model's, since
// the three have to agree.
class MainWindowViewTest : public WindowFixture {
protected:
    void TearDown() override
    {
        // The view is taken out of the window and destroyed before the window, and both go before
        // the base fixture is torn down, because the view was made with that fixture's engine and
        // bridge. A test that never calls load() has no view here.
        if (view)
            view->setParentItem(nullptr);
        view.reset();
        window.reset();
        WindowFixture::TearDown();
    }

    // The window at its default size; a taller one shows a whole device page.
    QQuickItem* load(int height = 560)
    {
        QQmlComponent component(engine.get(), viewUrl("MainWindow"));
        // The bridge is passed as an initial property, so it is already there when the view's
        // bindings are first worked out; set after creation, it would come too late for them.
        view.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"bridge", QVariant::fromValue(bridge.get())}})));
        EXPECT_TRUE(view) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(820, height);
        view->setParentItem(window->contentItem());
        view->setSize(QSizeF(820, height));
        window->show();
        settle();
        // The presenter belongs to the view, so this pointer is good only while the view lives.
        presenter = view->findChild<MainWindowPresenter*>();
        EXPECT_TRUE(presenter);
        return view.get();
    }
    // A grab makes the window lay itself out and draw, which can create delegates and queue new
    // events, so one round is not enough: the next handles what the last one set off. Call it
    // after each change before looking at items.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            window->grabWindow();
        }
    }
    // The first shown item of the name (delegates hold the parts of every kind of row).
    QQuickItem* shownItem(const QString& name) const
    {
        // Several items can have the same name, some of them in hidden pages or unused parts of a
        // delegate. isVisible() is false when a parent is hidden, so those are passed over.
        for (QQuickItem* item : findItems(window->contentItem(), name))
            if (item->isVisible())
                return item;
        return nullptr;
    }
    bool shown(const QString& name) const { return shownItem(name) != nullptr; }
    // The sheet is looked up among the view's child objects and read through its properties, so
    // the test does not need its C++ type.
    QObject* sheet() const { return view->findChild<QObject*>("pairingSheet"); }
    // Either property counts as open, so a sheet that is still on its way in or out is not taken
    // for closed.
    bool sheetOpen() const { return sheet()->property("opened").toBool() || sheet()->property("visible").toBool(); }
    void click(const QString& name)
    {
        QQuickItem* item = shownItem(name);
        // A failed ASSERT leaves only this method, not the calling test, which then goes on
        // without the click having happened.
        ASSERT_TRUE(item) << name.toStdString();
        // The click goes to a point in the scene, so the item's centre has to lie inside the
        // window and nothing may cover it.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    std::vector<QString> pages() const
    {
        std::vector<QString> out;
        // Tests compare the whole list, so a result with one name also proves that the other three
        // pages are hidden.
        for (const char* p : {"overviewPane", "queuePane", "historyPane", "devicePane"})
            if (shown(p))
                out.push_back(p);
        return out;
    }

    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> view;
    MainWindowPresenter* presenter = nullptr;
};

TEST_F(MainWindowViewTest, PageFollowsTheSidebar)
{
    model->didPair(device("p1", "Pixel 8"));
    load();
    EXPECT_EQ(pages(), std::vector<QString>{"overviewPane"});
    EXPECT_FALSE(sheetOpen());

    click("sidebarRow_history");
    EXPECT_EQ(pages(), std::vector<QString>{"historyPane"});
    EXPECT_TRUE(shown("noHistory"));

    // The list has the keyboard focus after the click: the arrows move on.
    QTest::keyClick(window.get(), Qt::Key_Down);
    settle();
    // The row below History is the first phone, so one press of Down goes there.
    EXPECT_EQ(presenter->selection(), "device:p1");
    EXPECT_EQ(pages(), std::vector<QString>{"devicePane"});
    // Two steps up from the phone: first to History, then to the queue. The keys are sent without
    // settling in between, so the presenter has to keep up with presses that come close together.
    QTest::keyClick(window.get(), Qt::Key_Up);
    QTest::keyClick(window.get(), Qt::Key_Up);
    settle();
    EXPECT_EQ(pages(), std::vector<QString>{"queuePane"});
    EXPECT_TRUE(shown("nothingSyncing"));

    presenter->clearSelection();
    settle();
    EXPECT_EQ(pages(), std::vector<QString>{"overviewPane"}) << "a cleared selection shows the Overview";
}

// The queue follows the model only while its page shows: hidden, a sync of
// thousands of small files rebuilt its rows, and made and dropped their
// delegates, for nobody. Shown, it lists what is there at once.
TEST_F(MainWindowViewTest, QueueFollowsTheModelOnlyWhileShown)
{
    model->didPair(device("p1", "Pixel 8"));
    load();
    auto* queue = view->findChild<QueueModel*>();
    ASSERT_TRUE(queue);
    model->sessionStarted("p1");
    model->uploadBegan("p1", "a", "a.jpg", 10, 0);
    model->uploadBegan("p1", "b", "b.jpg", 10, 0);
    settle();
    // The model already has two uploads at this point; the queue's rows stay at zero because its
    // page is not the one on show.
    EXPECT_EQ(queue->rowCount(), 0) << "hidden behind the Overview";

    click("sidebarRow_queue");
    EXPECT_EQ(pages(), std::vector<QString>{"queuePane"});
    // Both uploads began while the page was hidden, so they can only come from reading the model
    // afresh when it is shown.
    EXPECT_EQ(queue->rowCount(), 2);
    EXPECT_TRUE(shown("queueList"));
    model->uploadBegan("p1", "c", "c.jpg", 10, 0);
    settle();
    EXPECT_EQ(queue->rowCount(), 3) << "shown, it follows";

    presenter->clearSelection();
    settle();
    model->uploadBegan("p1", "d", "d.jpg", 10, 0);
    settle();
    // Hiding the page empties the list: neither the three old rows nor the fourth upload are
    // there.
    EXPECT_EQ(queue->rowCount(), 0);
}

TEST_F(MainWindowViewTest, PairingSheetClosesByCancelEscapeAndPairing)
{
    model->setServerPort(47813);
    load();
    click("overviewConnect");
    EXPECT_TRUE(sheetOpen());
    EXPECT_TRUE(model->pairing()) << "the sheet's panel keeps an offer";
    click("pairingCancel");
    // The sheet on screen, the presenter's flag and the model's offer are three separate states,
    // and closing has to clear all of them. A flag left on would keep the sheet from opening at
    // the next click.
    EXPECT_FALSE(sheetOpen());
    EXPECT_FALSE(presenter->showingPairing());
    EXPECT_FALSE(model->pairing()) << "the offer goes with the sheet";

    click("addPhone");
    EXPECT_TRUE(sheetOpen());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(sheetOpen()) << "Escape is Cancel";
    EXPECT_FALSE(presenter->showingPairing());

    click("addPhone");
    ASSERT_TRUE(sheetOpen());
    // The phone is paired straight in the model, with no click in the sheet, so the sheet can only
    // close by following the model.
    model->didPair(device("p1", "Pixel 8"));
    settle();
    EXPECT_FALSE(sheetOpen()) << "a phone that pairs closes the sheet";
    EXPECT_TRUE(shown("sidebarRow_device:p1"));
    EXPECT_EQ(presenter->selection(), "overview") << "the new phone's row is not selected";
}

TEST_F(MainWindowViewTest, DevicePageRenamesOnReturnAndRemovesAfterTheQuestion)
{
    model->didPair(device("p1", "Pixel 8"));
    model->didPair(device("p2", "Galaxy"));
    // Clicks go to points in the window, so the page has to fit in its height for the remove
    // button to be reached.
    load(900);
    click("sidebarRow_device:p1");
    auto* field = findItem(window->contentItem(), "deviceNameField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("text").toString(), "Pixel 8");
    field->forceActiveFocus();
    // End puts the cursor behind "Pixel 8", so the keys that follow add to the name instead of
    // going in at its start.
    QTest::keyClick(window.get(), Qt::Key_End);
    for (char c : std::string(" Pro"))
        QTest::keyClick(window.get(), c);
    // The text in the field and the name in the model differ until Return is pressed.
    EXPECT_EQ(model->device("p1")->name, "Pixel 8") << "typing alone renames nothing";
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(model->device("p1")->name, "Pixel 8 Pro");
    EXPECT_EQ(findItem(window->contentItem(), "sidebarRow_device:p1")->isVisible(), true);

    click("sidebarRow_device:p2");
    // The same field item now serves the second phone. Typing has changed its text by hand, so
    // this checks that it still takes the name of the phone that is chosen next.
    EXPECT_EQ(field->property("text").toString(), "Galaxy") << "the other phone's name, not the typed one";

    click("removeDevice");
    QObject* question = view->findChild<QObject*>("removeConfirmation");
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->property("opened").toBool() || question->property("visible").toBool());
    EXPECT_TRUE(shown("confirmationTitle"));
    EXPECT_EQ(findItem(window->contentItem(), "confirmationTitle")->property("text").toString(), "Remove Galaxy?");
    click("confirmationCancel");
    // Opening the question must not remove anything by itself, so the model is checked after each
    // way of turning it down.
    EXPECT_TRUE(model->device("p2")) << "Cancel keeps the phone";
    click("removeDevice");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(shown("confirmationTitle")) << "Escape is Cancel";
    EXPECT_TRUE(model->device("p2"));

    click("removeDevice");
    // Only this button, after the question has been opened again, removes the phone.
    click("confirmationDestructive");
    EXPECT_FALSE(model->device("p2"));
    EXPECT_EQ(pages(), std::vector<QString>{"overviewPane"}) << "back to the Overview";
}

TEST_F(MainWindowViewTest, PhoneRemovedElsewhereLeavesDeviceRemoved)
{
    model->didPair(device("p1", "Pixel 8"));
    load();
    click("sidebarRow_device:p1");
    // The phone is removed in the model and not by the page's own button, so the page stays, with
    // a notice where the name field was, instead of going back to the Overview.
    model->removeDevice("p1");
    settle();
    EXPECT_EQ(pages(), std::vector<QString>{"devicePane"});
    EXPECT_TRUE(shown("deviceRemoved"));
    EXPECT_FALSE(shown("deviceNameField"));
}

TEST_F(MainWindowViewTest, HistoryRowOpensAndClosesWithItsChevron)
{
    model->didPair(device("p1", "Pixel"));
    // The sync has no start time, so opening it gives the one notice row, which is easy to look
    // for.
    model->addHistory(historyEntry("A", clock.t - 1h, std::nullopt, "USB"));
    load();
    click("sidebarRow_history");
    QQuickItem* chevron = findItem(window->contentItem(), "historyChevron");
    ASSERT_TRUE(chevron);
    // The chevron is not turned while the row is closed.
    EXPECT_EQ(chevron->rotation(), 0);
    click("historyRow");
    EXPECT_TRUE(shown("historyNoFiles"));
    // The second click on the same row closes it again.
    click("historyRow");
    EXPECT_FALSE(shown("historyNoFiles"));
}

TEST_F(MainWindowViewTest, EveryPageReadsToAScreenReader)
{
    // The model is filled so that the pages have real content to read: a running session with an
    // active, a failed and a duplicate file, a finished sync with a file in it, and a phone on
    // USB. Empty pages would pass with little checked.
    PairedDevice pixel = device("p1", "Pixel 8", clock.t - 2h);
    pixel.photos = 1200;
    model->didPair(pixel);
    model->didPair(device("p2", "Galaxy"));
    model->sessionStarted("p1");
    model->setPlan("p1", 3, 3000);
    model->uploadBegan("p1", "a", "a.mp4", 1000, 10);
    model->uploadBegan("p1", "b", "b.jpg", 1000, 0);
    model->uploadFinished("p1", "b", "b.jpg", 1000, LiveSession::Item::State::failed("disk full"));
    model->uploadBegan("p1", "c", "c.jpg", 1000, 0);
    model->uploadFinished("p1", "c", "c.jpg", 1000, LiveSession::Item::State::duplicate());
    model->addHistory(historyEntry("A", clock.t - 1h, clock.t - 2h, "Wi-Fi"));
    ReceivedAsset asset;
    asset.hash = std::string(64, 'f');
    asset.name = "IMG_1.jpg";
    asset.deviceID = "p1";
    // Ninety minutes ago lies between the sync's start two hours ago and its end one hour ago, so
    // this file is listed when the sync is opened further down.
    asset.receivedAt = clock.t - 90min;
    asset.filePath = "/tmp/IMG_1.jpg";
    model->record(asset);
    USBPhoneState phone;
    phone.id = "u";
    phone.name = "Pixel 7a";
    phone.ready = true;
    phone.total = 10;
    phone.newCount = 4;
    usb.list = {phone};
    // The list is set directly in the fixture's USB object, so the signal is sent by hand to tell
    // those who listen.
    emit usb.phonesChanged();
    model->setServerPort(47813);
    load();

    // Each check settles first, and the name passed in says in a failure which page was showing.
    const auto check = [&](const char* page) {
        settle();
        EXPECT_EQ(accessibilityProblems(window->contentItem()), QStringList()) << page;
        EXPECT_EQ(readingOrderProblems(view.get()), QStringList()) << page;
    };
    check("overview");
    for (const char* key : {"queue", "history", "device:p1", "device:p2"}) {
        presenter->select(key);
        check(key);
    }
    presenter->select("history");
    settle();
    // The row is opened through the model; a file row has parts that the closed list does not
    // show.
    view->findChild<HistoryModel*>()->setExpanded(0, true);
    check("an open sync");
    presenter->select("device:p2");
    settle();
    // The phone is removed while its page is selected, because that is what brings up the removed
    // state.
    model->removeDevice("p2");
    check("a removed phone");
    presenter->setShowingPairing(true);
    check("the pairing sheet");
    // With p2 already gone, this leaves no phone at all, so the Overview and the sidebar are read
    // in their empty form.
    model->removeDevice("p1");
    presenter->select("overview");
    presenter->setShowingPairing(false);
    check("no phone");
}

TEST_F(MainWindowViewTest, ScreenReadersReadTheSidebarAndHistoryAsShown)
{
    clock.advance(12h); // midday
    model->didPair(device("p1", "Pixel 8"));
    model->addHistory(historyEntry("A", clock.t - 2h));
    load();
    QQuickItem* sidebar = shownItem("sidebarList");
    ASSERT_TRUE(sidebar);
    // Paired while the window is open: its row comes in before "Add Phone…".
    model->didPair(device("p2", "Galaxy"));
    settle();
    // The title Devices is read just before the first phone. Galaxy's row was made after Add
    // Phone's but has to be read before it, so the order must follow the places on screen and not
    // the order of creation.
    EXPECT_EQ(readingOrder(sidebar),
              (QStringList{"Sidebar", "Overview", "Transfer Queue", "History", "Devices", "Pixel 8", "Galaxy",
                           "Add Phone\u2026"}));
    EXPECT_EQ(readingOrderProblems(sidebar), QStringList());

    presenter->select("history");
    settle();
    // A newer sync of the same day: the day's title moves onto its row.
    model->addHistory(historyEntry("B", clock.t - 1h));
    // Fifty hours back from midday is 10 AM two days earlier, so C gets a day title of its own. It
    // is added last but is the oldest, so it has to be read last.
    model->addHistory(historyEntry("C", clock.t - 50h));
    settle();
    QQuickItem* history = shownItem("historyList");
    ASSERT_TRUE(history);
    QStringList read;
    for (const QString& name : readingOrder(history))
        read << (name.contains(" photos") ? QStringLiteral("a sync") : name);
    // The six are the list's name, Today, syncs B and A, the older day's title and sync C. The
    // length is asserted first, as the lines below read by index.
    ASSERT_EQ(read.size(), 6) << read.join(", ").toStdString();
    EXPECT_EQ(read.mid(0, 4), (QStringList{"History", "Today", "a sync", "a sync"}));
    EXPECT_NE(read[4], "a sync") << "the older day's title";
    EXPECT_EQ(read[5], "a sync");
    EXPECT_EQ(readingOrderProblems(history), QStringList());
}

TEST_F(MainWindowViewTest, TabReachesEveryControlOfThePage)
{
    model->didPair(device("p1", "Pixel 8"));
    load();
    presenter->select("device:p1");
    settle();
    QStringList reached;
    // The chain is gathered as object names. Only presence is checked below, not the order, so
    // controls may be moved around without breaking this test.
    for (QQuickItem* item : tabChain(*window))
        reached << item->objectName();
    EXPECT_TRUE(reached.contains("sidebarList")) << reached.join(", ").toStdString();
    EXPECT_TRUE(reached.contains("addPhone")) << reached.join(", ").toStdString();
    EXPECT_TRUE(reached.contains("deviceNameField")) << reached.join(", ").toStdString();
    EXPECT_TRUE(reached.contains("syncNowButton")) << reached.join(", ").toStdString();
    EXPECT_TRUE(reached.contains("removeDevice")) << reached.join(", ").toStdString();
}

TEST_F(MainWindowViewTest, WindowOpenedAgainStartsOnTheOverview)
{
    model->didPair(device("p1", "Pixel 8"));
    // The window comes from the router here and not from load(), because opening and dismissing it
    // is what is being tested; the fixture's own window and view stay empty.
    QQuickWindow* first = router->open("main");
    ASSERT_TRUE(first);
    auto* state = first->findChild<MainWindowPresenter*>();
    ASSERT_TRUE(state);
    state->select("history");
    state->setShowingPairing(true);
    router->dismiss("main");
    // This carries out deletions that dismiss() may have left for later, so the old window is not
    // still around when the next one opens. The pointers first and state must not be used after
    // this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QQuickWindow* again = router->open("main");
    ASSERT_TRUE(again);
    auto* fresh = again->findChild<MainWindowPresenter*>();
    ASSERT_TRUE(fresh);
    // History was selected and the sheet was open when the first window was dismissed, so both
    // values show that nothing was carried over.
    EXPECT_EQ(fresh->selection(), "overview");
    EXPECT_FALSE(fresh->showingPairing());
    router->dismiss("main");
}

} // namespace
