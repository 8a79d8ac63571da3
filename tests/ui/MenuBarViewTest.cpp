// The menu-bar panel: its rows and their actions, the error row, the menu-bar
// icon, and the view following the model.

#include "AccessibleItems.h"
#include "FixtureUSB.h"
#include "ModelTester.h"
#include "QuickItems.h"
#include "UiFixture.h"
#include "ui/panel/USBImportCardModel.h"
#include "ui/shell/StatusTray.h"
#include "ui/shell/Updater.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/QmlSetup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QtMath>

#include <chrono>
#include <cstring>

using namespace tavro;
using namespace tavro::test;

namespace {

// A phone on USB with 3 new of its 10 files.
USBPhoneState readyUSBPhone()
{
    // The tests rely on these values: "cam1" is the id they expect in the lists of started and
    // stopped imports, and 3 new of 10 gives the start of the card's subtitle. A test that needs a
    // running import sets importing and runCount on its own copy afterwards.
    USBPhoneState p;
    p.id = "cam1";
    p.name = "Pixel";
    p.ready = true;
    p.total = 10;
    p.newCount = 3;
    return p;
}

// Every test starts with a bridge over the fixture's model and with app actions that only write to
// calls. Tests of rows and texts talk to the bridge alone; those that need real items call
// loadPanel() first, then settle() before they measure anything. view and window are null until
// then, so visible() and settle() must not be used earlier.
class MenuBarViewTest : public UiFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first: the bridge below is built over *model and takes its timers
        // from the fixture.
        UiFixture::SetUp();
        AppModelBridge::Environment env;
        env.makeTimer = timers.factory();
        // Each action adds one entry, so a test can compare what was asked for and in which order.
        // This one keeps the window's id as well: "main" is recorded as "open main".
        env.actions.openWindow = [this](const QString& id) { calls << "open " + id; };
        env.actions.openSettings = [this] { calls << "settings"; };
        env.actions.checkForUpdates = [this] { calls << "updates"; };
        env.actions.quit = [this] { calls << "quit"; };
        env.actions.openPhotos = [this] { calls << "photos"; };
        bridge = std::make_unique<AppModelBridge>(*model, std::move(env));
        watch(*bridge->deviceCards());
        watch(*bridge->usbCardsModel());
        watch(*bridge->menuRowsModel());
    }

    // An unknown key gives a default-made MenuRow, not a failure, so a check on a field says
    // nothing about whether the row exists.
    MenuRow row(const QString& key) const
    {
        for (const MenuRow& r : bridge->menuRowsModel()->rows())
            if (r.key == key)
                return r;
        return {};
    }

    // The panel in a window of its own, as the tray shows it.
    QQuickItem* loadPanel()
    {
        // The types must be registered and the engine prepared before the component is created,
        // since that is when the QML and its imports are resolved.
        registerQmlTypes();
        engine = std::make_unique<QQmlEngine>();
        prepareEngine(*engine);
        QQmlComponent component(engine.get(), viewUrl("MenuBarView"));
        // The bridge is passed as an initial property, so it is set before the bindings of the
        // view are first evaluated. The created object belongs to the caller; view takes it over.
        view.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"bridge", QVariant::fromValue(bridge.get())}})));
        EXPECT_TRUE(view) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        // This sets the visual parent only; the item is still owned by view. Only the width is
        // fixed, so the height follows the content until a test sets it.
        view->setParentItem(window->contentItem());
        view->setWidth(320);
        window->show();
        return view.get();
    }
    // Lets the layouts do their pending work.
    void settle()
    {
        // One pass can cause another: an event changes a text, the layout gives it a new height,
        // and that moves the items below. processEvents() delivers what is queued, and
        // grabWindow() draws the scene, which makes the layouts run. Three rounds let such a chain
        // come to rest.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            window->grabWindow();
        }
    }
    // The panel with a phone importing over USB; its Stop button.
    QQuickItem* showUSBImport(FixtureUSB& usb, int runCount)
    {
        // The phone is put into its importing state before the bridge sees the source, so the card
        // is made with its Stop button from the start. The caller has to check the returned
        // pointer before using it.
        usb.list = {readyUSBPhone()};
        usb.list[0].importing = true;
        usb.list[0].runCount = runCount;
        // The bridge belongs to the fixture and outlives the test's local source, so the tests
        // that call this end with setUSBSource(nullptr).
        bridge->setUSBSource(&usb);
        loadPanel();
        settle();
        QQuickItem* stop = findItem(view.get(), "usbStop");
        EXPECT_TRUE(stop && stop->isVisible());
        return stop;
    }
    // isVisible() also takes the item's parents into account. An item that was not found counts as
    // not visible, so a false result covers both a hidden item and one that was never made.
    bool visible(const QString& name) const
    {
        QQuickItem* item = findItem(view.get(), name);
        return item && item->isVisible();
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // view goes before its window, its engine and the bridge it is bound to, and calls goes last
    // because the bridge's actions write to it.
    QStringList calls;
    std::unique_ptr<AppModelBridge> bridge;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> view;
};

TEST_F(MenuBarViewTest, FiveRowsEachWithItsAction)
{
    const QStringList keys{"open", "photos", "settings", "updates", "quit"};
    const QStringList titles{"Open Tavro", "Open Photos", "Settings\u2026", "Check for Updates\u2026", "Quit Tavro"};
    const QStringList symbols{"macwindow", "photo.on.rectangle", "gearshape", "arrow.down.circle", "power"};
    const auto& rows = bridge->menuRowsModel()->rows();
    // Stops the test here if the number is wrong, as the loop below indexes five rows.
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].key, keys[i]);
        EXPECT_EQ(rows[i].title, titles[i]);
        EXPECT_EQ(rows[i].symbol, symbols[i]);
    }

    // Check for Updates does nothing without an updater that has a feed, so one is set before the
    // rows are triggered. Otherwise "updates" would be missing from calls.
    Updater updater(
        Updater::Config{QUrl("http://127.0.0.1:9/feed.json"), "1.0.0", "1", timers.factory(), model->sharedDefaults()});
    bridge->setUpdater(&updater);
    for (const QString& key : keys)
        bridge->triggerMenuRow(key);
    // Connecting a phone is no menu row, but it goes through the same openWindow action. It adds
    // the sixth entry, "open onboarding", after the five from the rows.
    bridge->connectPhone();
    EXPECT_EQ(calls, (QStringList{"open main", "photos", "settings", "updates", "quit", "open onboarding"}));
}

// The panel's lists change row by row: a card or row that stays keeps its
// delegate (and a Sync Now caption or a pressed button in it).
TEST_F(MenuBarViewTest, PanelListsChangeRowByRow)
{
    // Watches the four signals by which a list model reports a change. Counting starts when the
    // object is made, so each one is created after the set-up whose signals should not count.
    struct Spies {
        explicit Spies(QAbstractItemModel* m)
            : reset(m, &QAbstractItemModel::modelReset), inserted(m, &QAbstractItemModel::rowsInserted),
              removed(m, &QAbstractItemModel::rowsRemoved), changed(m, &QAbstractItemModel::dataChanged)
        {
        }
        QSignalSpy reset, inserted, removed, changed;
    };
    // Paired before the spies exist, so only p3's arrival and p1's removal are counted.
    model->didPair(device("p1", "Pixel"));
    model->didPair(device("p2", "Galaxy"));
    Spies cards(bridge->deviceCards());
    model->didPair(device("p3", "Moto"));
    model->removeDevice("p1");
    EXPECT_EQ(cards.reset.count(), 0);
    ASSERT_EQ(cards.inserted.count(), 1);
    // The arguments of rowsInserted and rowsRemoved are parent, first and last, so [1] is the
    // first row. With p1 and p2 in rows 0 and 1, p3 arrives in row 2; removing p1 then reports row
    // 0 and leaves 3 - 1 = 2 cards.
    EXPECT_EQ(cards.inserted[0][1].toInt(), 2) << "the new phone's card, after the others";
    ASSERT_EQ(cards.removed.count(), 1);
    EXPECT_EQ(cards.removed[0][1].toInt(), 0);
    EXPECT_EQ(bridge->deviceCards()->count(), 2);

    Spies menu(bridge->menuRowsModel());
    Updater updater(
        Updater::Config{QUrl("http://127.0.0.1:9/feed.json"), "1.0.0", "1", timers.factory(), model->sharedDefaults()});
    bridge->setUpdater(&updater);
    EXPECT_EQ(menu.reset.count() + menu.inserted.count() + menu.removed.count(), 0);
    ASSERT_EQ(menu.changed.count(), 1) << "only the row of Check for Updates";
    // The first argument of dataChanged is the top left index. Counted from 0, the rows are open,
    // photos, settings, updates, quit, which puts updates in row 3.
    EXPECT_EQ(menu.changed[0][0].toModelIndex().row(), 3);

    FixtureUSB usb;
    usb.list = {readyUSBPhone()};
    bridge->setUSBSource(&usb);
    // Made after the source is set, so the insertion of the card itself is not counted and only
    // the start of the import is.
    Spies usbCards(bridge->usbCardsModel());
    usb.list[0].importing = true;
    usb.list[0].runCount = 3;
    emit usb.phonesChanged();
    // Going from ready to importing must change the card's data and nothing else. A removal and an
    // insertion would give the same texts, but with a new delegate.
    EXPECT_EQ(usbCards.reset.count() + usbCards.inserted.count() + usbCards.removed.count(), 0);
    EXPECT_EQ(usbCards.changed.count(), 1);
    EXPECT_EQ(bridge->usbCardsModel()->rows().at(0).texts.action, USBCardTexts::Action::progress);
    bridge->setUSBSource(nullptr);
}

TEST_F(MenuBarViewTest, CheckForUpdatesWaitsForTheUpdater)
{
    EXPECT_FALSE(row("updates").enabled) << "no updater yet";
    // Triggering a disabled row must not reach the action, whatever the view does to block the
    // click.
    bridge->triggerMenuRow("updates");
    EXPECT_TRUE(calls.isEmpty());

    // An updater alone is not enough: with an empty feed address the row stays disabled.
    Updater withoutFeed(Updater::Config{QUrl(), "1.0.0", "1", timers.factory(), model->sharedDefaults()});
    bridge->setUpdater(&withoutFeed);
    EXPECT_FALSE(row("updates").enabled) << "no feed: no checks";

    // Made after the updater without a feed was set, so it counts only the switch to the one that
    // can check. How often the signal comes is left open; it has to come at least once, or the
    // view would keep the row greyed out.
    QSignalSpy rowsChanged(bridge.get(), &AppModelBridge::menuRowsChanged);
    Updater updater(
        Updater::Config{QUrl("http://127.0.0.1:9/feed.json"), "1.0.0", "1", timers.factory(), model->sharedDefaults()});
    bridge->setUpdater(&updater);
    EXPECT_TRUE(row("updates").enabled);
    EXPECT_GE(rowsChanged.count(), 1);
}

TEST_F(MenuBarViewTest, ErrorRowShowsTheLastErrorFirst)
{
    EXPECT_EQ(bridge->errorText(), "");
    // Both errors are held at the same time, but the row has room for one text. The last error
    // covers the server error and is the one that can be dismissed.
    model->setServerError("Listener failed");
    model->setLastError("IMG_1.jpg: disk full");
    EXPECT_EQ(bridge->errorText(), "IMG_1.jpg: disk full");
    EXPECT_TRUE(bridge->errorDismissable());

    bridge->dismissError();
    // Dismissing clears the last error alone. The server error was there all along and now shows
    // through, without a way to dismiss it.
    EXPECT_FALSE(model->lastError());
    EXPECT_EQ(bridge->errorText(), "Listener failed");
    EXPECT_FALSE(bridge->errorDismissable()) << "the server error stays while the service is down";
    EXPECT_EQ(model->serverError(), "Listener failed");
}

TEST_F(MenuBarViewTest, TrayIconFollowsTheStatus)
{
    registerQmlTypes();
    QQmlEngine engine;
    prepareEngine(engine);
    // With false there is no tray icon, as the last line checks. The symbol is still worked out
    // and the panel still made, so the test does not depend on the desktop having a tray.
    StatusTray tray(*bridge, engine, false);
    QSignalSpy changed(&tray, &StatusTray::iconChanged);
    EXPECT_EQ(tray.iconSymbol(), "iphone.gen3.slash");

    model->didPair(device("p1", "Pixel"));
    EXPECT_EQ(tray.iconSymbol(), "circle.dashed") << "paired, never seen";
    model->sessionStarted("p1");
    EXPECT_EQ(tray.iconSymbol(), "checkmark.circle");
    model->uploadBegan("p1", "h", "a.jpg", 10, 0);
    EXPECT_EQ(tray.iconSymbol(), "arrow.triangle.2.circlepath");
    // The error arrives while an upload is running. The symbol is read only after the upload has
    // finished, when the error decides it and no longer the sync.
    model->setLastError("oops");
    model->uploadFinished("p1", "h", "a.jpg", 10, LiveSession::Item::State::done());
    EXPECT_EQ(tray.iconSymbol(), "exclamationmark.circle");
    model->setLastError(std::nullopt);
    EXPECT_EQ(tray.iconSymbol(), "checkmark.circle");
    model->sessionEnded("p1", 0, 0, 0);
    // Once the session has ended, the phone counts as connected only for some time after it was
    // last seen. Two hours is past that, so the symbol falls back to the one for a phone that is
    // not around.
    clock.advance(std::chrono::hours(2));
    model->setServerPort(1); // any change makes the status be read again
    model->setServerError(std::nullopt);
    model->renameDevice("p1", "Pixel 8");
    EXPECT_EQ(tray.iconSymbol(), "circle.dashed");
    // Seven symbols were seen in a row, from the slashed phone to the dashed circle, which makes
    // six changes. A higher count would mean that the signal is also sent when the symbol stays
    // the same.
    EXPECT_EQ(changed.count(), 6);
    ASSERT_TRUE(tray.panel());
    EXPECT_FALSE(tray.hasTrayIcon());
}

TEST_F(MenuBarViewTest, ViewFollowsTheModel)
{
    loadPanel();
    ASSERT_TRUE(view);
    EXPECT_TRUE(visible("connectButton"));
    EXPECT_TRUE(findItems(view.get(), "deviceCard").empty());
    EXPECT_FALSE(visible("errorRow"));

    model->didPair(device("p1", "Pixel"));
    // Lets the view act on the change to the list before its items are looked up.
    QCoreApplication::processEvents();
    EXPECT_FALSE(visible("connectButton"));
    ASSERT_EQ(findItems(view.get(), "deviceCard").size(), 1u);
    EXPECT_EQ(findItem(view.get(), "deviceName")->property("text").toString(), "Pixel");

    // Busy: the progress replaces Sync Now; done: Sync Now comes back.
    model->sessionStarted("p1");
    // The plan is 2 files and none is done yet, so the phone is busy: the subtitle reads "0 of 2
    // synced" and Sync Now is hidden.
    model->setPlan("p1", 2, 20);
    EXPECT_FALSE(visible("syncNowButton"));
    EXPECT_EQ(findItem(view.get(), "badgeSymbol")->property("name").toString(), "arrow.triangle.2.circlepath");
    EXPECT_EQ(findItem(view.get(), "deviceSubtitle")->property("text").toString(), "0 of 2 synced");
    // With 2 of 2 done the sync is over although the session is still open. That is why the card
    // says "Connected" while the header says that everything is synced.
    model->updateLive("p1", [](LiveSession& s) { s.doneCount = 2; });
    EXPECT_TRUE(visible("syncNowButton"));
    EXPECT_EQ(findItem(view.get(), "deviceSubtitle")->property("text").toString(), "Connected");
    EXPECT_EQ(findItem(view.get(), "statusTitle")->property("text").toString(), "Everything synced");
    EXPECT_EQ(findItem(view.get(), "badgeSymbol")->property("name").toString(), "checkmark");

    model->setLastError("A long message that has to wrap over several lines of the panel instead of being cut off");
    EXPECT_TRUE(visible("errorRow"));
    settle();
    QQuickItem* text = findItem(view.get(), "errorText");
    // More than one line and no truncation together show that the message was wrapped; either
    // check alone would also pass for a text that is cut off.
    EXPECT_GT(text->property("lineCount").toInt(), 1);
    EXPECT_FALSE(text->property("truncated").toBool());
    EXPECT_LE(text->x() + text->width(), 320);

    model->removeDevice("p1");
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible("connectButton"));
}

// The badge turns for as long as a sync lasts: in steps on a timer, never by
// an endless animation, which draws every frame the display takes (hundreds
// a second where a swap does not wait for the screen) and takes cores from
// the sync.
TEST_F(MenuBarViewTest, SyncingBadgeTurnsInStepsNotEveryFrame)
{
    model->didPair(device("p1", "Pixel"));
    loadPanel();
    model->sessionStarted("p1");
    model->setPlan("p1", 2, 20);
    QCoreApplication::processEvents();
    QQuickItem* symbol = findItem(view.get(), "badgeSymbol");
    ASSERT_TRUE(symbol);

    // Tells whether an object is of a class or derives from it, by comparing names up the chain of
    // meta-objects. The classes asked for are private to Qt Quick, so there is no public type for
    // qobject_cast. An object made in QML can have a meta-object of its own on top, so looking at
    // the first name is not enough.
    const auto is = [](const QObject* o, const char* className) {
        for (const QMetaObject* m = o->metaObject(); m; m = m->superClass())
            if (std::strcmp(m->className(), className) == 0)
                return true;
        return false;
    };
    QObject* turn = nullptr;
    QStringList endless;
    for (QObject* o : view->findChildren<QObject*>()) {
        // An endless animation has a negative number of loops. Only running ones are collected,
        // and animations that come to an end are allowed.
        if (is(o, "QQuickAbstractAnimation") && o->property("running").toBool() && o->property("loops").toInt() < 0)
            endless << o->metaObject()->className();
        // The timer has no name to look for; it is recognised by being a child object of the
        // badge's symbol.
        if (is(o, "QQmlTimer") && o->parent() == symbol)
            turn = o;
    }
    EXPECT_TRUE(endless.isEmpty()) << endless.join(", ").toStdString();
    ASSERT_TRUE(turn);
    EXPECT_TRUE(turn->property("running").toBool());
    // The limits of 20 and 50 ms mean between 50 and 20 steps a second.
    EXPECT_GE(turn->property("interval").toInt(), 20) << "a frame cap even without vsync";
    EXPECT_LE(turn->property("interval").toInt(), 50) << "still reads as turning";

    // The angle is set by hand so that the test need not wait for the timer. It also makes sure
    // that the check for 0 below sees a real reset and not a badge that never turned.
    symbol->setRotation(90); // where a step left it
    model->updateLive("p1", [](LiveSession& s) { s.doneCount = 2; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(turn->property("running").toBool());
    EXPECT_EQ(symbol->rotation(), 0) << "upright once synced";
}

TEST_F(MenuBarViewTest, USBCardsShowWithoutAPairedPhone)
{
    FixtureUSB usb;
    usb.list = {readyUSBPhone()};
    bridge->setUSBSource(&usb);
    loadPanel();
    // The connect button depends on paired phones only. A phone on USB gets its card but does not
    // take the button away.
    EXPECT_TRUE(visible("connectButton"));
    ASSERT_EQ(findItems(view.get(), "usbCard").size(), 1u);
    // The first 10 characters of "3 new of 10" end after the 1, so the comparison leaves out
    // whatever follows the count.
    EXPECT_EQ(findItem(view.get(), "usbSubtitle")->property("text").toString().left(10), "3 new of 1");

    bridge->importUSB("cam1");
    EXPECT_EQ(usb.started, std::vector<std::string>{"cam1"});
    // The test plays the source's part here: it changes the phone's state by hand and then sends
    // the signal. Without the signal the bridge would not learn of the change.
    usb.list[0].importing = true;
    usb.list[0].runCount = 3;
    emit usb.phonesChanged();
    EXPECT_EQ(findItem(view.get(), "usbSubtitle")->property("text").toString(), "0 of 3 \u00b7 0 new");
    bridge->stopUSB("cam1");
    EXPECT_EQ(usb.stopped, std::vector<std::string>{"cam1"});
    bridge->setUSBSource(nullptr);
}

TEST_F(MenuBarViewTest, ScreenReadersSeeEveryTextAndControl)
{
    FixtureUSB usb;
    usb.list = {readyUSBPhone()};
    bridge->setUSBSource(&usb);
    loadPanel();
    model->setLastError("IMG_1.jpg: disk full");
    settle();
    EXPECT_EQ(accessibilityProblems(view.get()), QStringList()) << "no phone, a USB phone, an error";
    const auto nameOf = [&](const char* item) {
        // Asks through QAccessible, as a screen reader does, so the names compared are those it is
        // given and not the texts of the items.
        return QAccessible::queryAccessibleInterface(findItem(view.get(), item))->text(QAccessible::Name).toStdString();
    };
    EXPECT_EQ(nameOf("badgeSymbol"), "No phone connected") << "the badge says the status";
    EXPECT_EQ(nameOf("dismissError"), "Dismiss");

    // The second half puts the panel into a different state, since other items show now: device
    // cards in place of the connect button, and a USB card with progress.
    model->didPair(device("p1", "Pixel"));
    model->didPair(device("p2", "Galaxy"));
    model->sessionStarted("p1");
    model->setPlan("p1", 2, 20);
    model->uploadBegan("p1", "h", "a.jpg", 10, 0);
    usb.list[0].importing = true;
    usb.list[0].runCount = 3;
    emit usb.phonesChanged();
    settle();
    EXPECT_EQ(accessibilityProblems(view.get()), QStringList()) << "one phone syncing, one idle, a USB import";
    EXPECT_EQ(nameOf("deviceDot"), "Reachable");
    EXPECT_EQ(nameOf("badgeSymbol"), "Syncing\u2026");
    bridge->setUSBSource(nullptr);
}

TEST_F(MenuBarViewTest, TabReachesEveryButtonSpaceAndReturnPressThem)
{
    loadPanel();
    model->setLastError("IMG_1.jpg: disk full");
    // The focus starts on the panel itself, so the Tab chain is walked from the top. Focus and
    // keys need an active window, hence the wait.
    view->forceActiveFocus();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();

    QStringList reached;
    // Notes the name of each item Tab stops at, in order, and checks the focus ring while that
    // item has the focus.
    tabChain(*window, [&](QQuickItem* item) {
        reached << item->objectName();
        QQuickItem* ring = findItem(item, "focusRing");
        EXPECT_TRUE(ring && ring->isVisible()) << item->objectName().toStdString() << " shows no focus ring";
    });
    // "Check for Updates…" is disabled without an updater.
    EXPECT_EQ(reached,
              (QStringList{"connectButton", "dismissError", "menuRow_open", "menuRow_photos", "menuRow_settings",
                           "menuRow_quit"}));

    // The focus is set directly, without Tab, so that one row is pressed with Space and another
    // with Return.
    findItem(view.get(), "menuRow_settings")->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Space);
    findItem(view.get(), "menuRow_quit")->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Return);
    // Return with no button focused presses the panel's default, "Connect Android Phone…".
    view->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(calls, (QStringList{"settings", "quit", "open onboarding"}));

    // Pairing hides the connect button, and with it the action that Return had. calls is emptied
    // first, so that only the next key press counts.
    model->didPair(device("p1", "Pixel"));
    calls.clear();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(calls.isEmpty()) << "no default once the connect button is gone";
}

} // namespace

namespace {

// A panel's item in the view's coordinates.
QRectF placeIn(QQuickItem* view, QQuickItem* item)
{
    // An item's x and y are relative to its own parent. Mapping the whole rectangle to the view
    // makes items at different depths, and inside the scrolled cards, comparable with each other.
    return item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
}

// The phone whose card holds item, by its name.
QString cardName(QQuickItem* item)
{
    // Climbs from the item through its visual parents, starting with the item itself. The result
    // is empty if no card is among them.
    for (; item; item = item->parentItem())
        if (item->objectName() == "deviceCard")
            return item->property("name").toString();
    return {};
}

} // namespace

TEST_F(MenuBarViewTest, StopHeldAcrossAProgressTickStillStops)
{
    FixtureUSB usb;
    QQuickItem* stop = showUSBImport(usb, 3);
    ASSERT_TRUE(stop);
    // The centre of the button in the scene's coordinates, which are those of the window that gets
    // the mouse events. It is taken before the tick, so press and release happen at the same
    // point.
    const QPoint at = stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2)).toPoint();

    QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
    usb.list[0].done = 1;
    usb.list[0].current = "IMG_2.jpg";
    emit usb.phonesChanged(); // the tick between press and release
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    // Comparing the pointers shows that the delegate was kept. A click needs the press and the
    // release on the same item, so a new button in the same place would not have stopped the
    // import.
    EXPECT_EQ(findItem(view.get(), "usbStop"), stop) << "the card was updated, not made anew";
    EXPECT_EQ(usb.stopped, std::vector<std::string>{"cam1"});
    bridge->setUSBSource(nullptr);
}

TEST_F(MenuBarViewTest, StopHeldAcrossPacedProgressTicksStillStops)
{
    // The timers that pace the refresh come from a set of their own, so the test can fire them
    // without touching the fixture's other timers.
    FakeTimers pace;
    AppModelBridge::Environment env;
    env.makeTimer = timers.factory();
    env.makeRefreshTimer = pace.factory();
    // Replaces the bridge made in SetUp(). This has to happen before showUSBImport(), as the view
    // is bound to the bridge it is given when it is loaded. The actions are left unset because
    // nothing here triggers them.
    bridge = std::make_unique<AppModelBridge>(*model, std::move(env));
    FixtureUSB usb;
    QQuickItem* stop = showUSBImport(usb, 1000);
    ASSERT_TRUE(stop);
    const QPoint at = stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2)).toPoint();

    QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
    // Ends at 999 of 1000, so the import is still running and the Stop button is still needed when
    // the mouse is released.
    for (int i = 1; i <= 999; ++i) {
        usb.list[0].done = i;
        usb.list[0].current = "IMG_" + std::to_string(i) + ".jpg";
        emit usb.phonesChanged();
    }
    // Goes over a copy of the list, so a timer made while another one fires cannot upset the loop.
    // Timers that are not active have nothing waiting.
    for (FakeTimer* t : std::vector<FakeTimer*>(pace.made))
        if (t->isActive())
            t->fire(); // the last tick is shown while the button is held
    // "999 of 1000" cut to 10 characters. It shows that the last state was drawn and not one from
    // the middle of the burst.
    EXPECT_EQ(findItem(view.get(), "usbSubtitle")->property("text").toString().left(10), "999 of 100");
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    EXPECT_EQ(findItem(view.get(), "usbStop"), stop) << "the card was updated, not made anew";
    EXPECT_EQ(usb.stopped, std::vector<std::string>{"cam1"});
    bridge->setUSBSource(nullptr);
}

TEST_F(MenuBarViewTest, MenuRowsAreUpdatedInPlace)
{
    loadPanel();
    // The pointer is kept to compare it later: the same item has to go from disabled to enabled.
    QQuickItem* updates = findItem(view.get(), "menuRow_updates");
    ASSERT_TRUE(updates);
    EXPECT_FALSE(updates->isEnabled());
    Updater updater(
        Updater::Config{QUrl("http://127.0.0.1:9/feed.json"), "1.0.0", "1", timers.factory(), model->sharedDefaults()});
    bridge->setUpdater(&updater);
    EXPECT_EQ(findItem(view.get(), "menuRow_updates"), updates);
    EXPECT_TRUE(updates->isEnabled());
    // The updater is local to the test while the bridge lives on in the fixture, so it is taken
    // out before it is destroyed.
    bridge->setUpdater(nullptr);
}

TEST_F(MenuBarViewTest, TallPanelIsCappedAndScrollsOnlyTheCards)
{
    for (int i = 0; i < 8; ++i)
        model->didPair(device("p" + std::to_string(i), "Phone " + std::to_string(i)));
    loadPanel();
    settle();
    const qreal natural = view->property("naturalHeight").toReal();
    EXPECT_EQ(view->implicitHeight(), natural) << "no cap set: the content's height";
    // Without this the cap of 600 might not cut anything, and the checks below would pass without
    // having tested it.
    ASSERT_GT(natural, 600);

    view->setProperty("maximumHeight", 600);
    // The cap limits the implicit height only. The height itself is set here, which in the app is
    // up to the window that holds the panel.
    view->setHeight(view->implicitHeight());
    settle();
    EXPECT_EQ(view->height(), 600);
    auto* scroller = findItem(view.get(), "cardsScroller");
    ASSERT_TRUE(scroller);
    EXPECT_TRUE(scroller->property("interactive").toBool());
    // Header and menu rows stay whole inside the panel.
    const QRectF badge = placeIn(view.get(), findItem(view.get(), "menuBadge"));
    const QRectF quit = placeIn(view.get(), findItem(view.get(), "menuRow_quit"));
    EXPECT_GE(badge.top(), 0);
    EXPECT_LE(quit.bottom(), 600);
    // The area of the cards has to end where the first menu row begins, or the cards would be
    // drawn over the menu.
    EXPECT_LE(placeIn(view.get(), scroller).bottom(), placeIn(view.get(), findItem(view.get(), "menuRow_open")).top());

    // Scrolled to its end, the last card shows above the menu rows.
    scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
    settle();
    const auto cards = findItems(view.get(), "deviceCard");
    ASSERT_EQ(cards.size(), 8u);
    // Half a pixel is allowed for rounding in the layout.
    EXPECT_LE(placeIn(view.get(), cards.back()).bottom(), placeIn(view.get(), scroller).bottom() + 0.5);

    // A cap this large is the same as none. Everything fits again, so the cards must stop reacting
    // to drags and the wheel.
    view->setProperty("maximumHeight", 1e9);
    view->setHeight(view->implicitHeight());
    settle();
    EXPECT_FALSE(scroller->property("interactive").toBool());
}

TEST(StatusTrayPlace, PopupKeepsItsEdgeAtTheIcon)
{
    const QRect area(0, 0, 1280, 770); // a 30-pixel tray at the bottom of 800
    const QRect bottomIcon(1200, 775, 22, 22);
    const QRect topIcon(1200, 3, 22, 22);
    const QRect topArea(0, 30, 1280, 770);
    // 762 is the tallest panel that fits, with 4 pixels kept free at both ends: 770 - 4 - 4.
    for (int height : {300, 500, 762}) {
        const QPoint bottom = StatusTray::panelPosition(bottomIcon, area, QSize(320, height));
        // The bottom edge is the same for each height, so it is the top that moves: to y = 466 for
        // a height of 300 and to y = 4 for 762.
        EXPECT_EQ(bottom.y() + height, 770 - 4) << height << ": the bottom edge stays above the tray";
        const QPoint top = StatusTray::panelPosition(topIcon, topArea, QSize(320, height));
        // The area begins at 30 and 4 pixels stay free, which gives 34 however tall the panel is.
        EXPECT_EQ(top.y(), 34) << height << ": the top edge stays under the tray";
        // The icon is at x = 1200, and a panel of 320 starting there would end at 1520. It has to
        // be moved left, to x = 956 or less.
        EXPECT_LE(bottom.x() + 320, 1280 - 4) << "inside the screen";
    }
}

TEST_F(MenuBarViewTest, SubtitlesWrapNamesAreCutWithATooltip)
{
    const std::string longName = "A phone with a very long name that cannot fit on one line of the panel";
    model->didPair(device("p1", longName));
    model->sessionStarted("p1");
    // The long file name goes into the subtitle, which may wrap to two lines, while the phone's
    // name has to stay on one.
    model->uploadBegan("p1", "h", "IMG_20260101_120000_with_a_long_long_long_long_long_name.jpg", 10, 0);
    loadPanel();
    settle();
    auto* name = findItem(view.get(), "deviceName");
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->property("truncated").toBool());
    EXPECT_EQ(name->property("lineCount").toInt(), 1);
    // The name is cut on the card, so the tooltip has to hold all of it.
    auto* tip = name->findChild<QObject*>("nameToolTip");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->property("text").toString().toStdString(), longName);

    auto* subtitle = findItem(view.get(), "deviceSubtitle");
    EXPECT_EQ(subtitle->property("lineCount").toInt(), 2) << subtitle->property("text").toString().toStdString();
    EXPECT_EQ(subtitle->property("maximumLineCount").toInt(), 2);
}

TEST_F(MenuBarViewTest, EscapeClosesThePopupOnly)
{
    registerQmlTypes();
    // The tray loads the view itself and needs an engine for it. The engine is declared first, so
    // it is destroyed after the tray.
    QQmlEngine trayEngine;
    prepareEngine(trayEngine);
    StatusTray tray(*bridge, trayEngine, true);
    ASSERT_TRUE(tray.panel());
    tray.showPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.panel()));
    QTest::keyClick(tray.panel(), Qt::Key_Escape);
    EXPECT_FALSE(tray.panel()->isVisible());

    // Without a tray icon there would be no way to bring a closed popup back, so the panel becomes
    // an ordinary window and shows at once. Escape must leave that one open.
    tray.setTrayShown(false);
    ASSERT_TRUE(tray.panel()->isVisible());
    QTest::keyClick(tray.panel(), Qt::Key_Escape);
    EXPECT_TRUE(tray.panel()->isVisible()) << "an ordinary window stays";
}

// Where the app cannot place its windows (Wayland) the popup is a small
// titled window the compositor places like a dialog; it closes as the popup
// does, on Escape and when it loses the focus.
TEST_F(MenuBarViewTest, UnplacedPopupIsATitledDialogThatClosesAsThePopup)
{
    registerQmlTypes();
    QQmlEngine trayEngine;
    prepareEngine(trayEngine);
    StatusTray::Environment env;
    env.canPlaceWindows = false;
    StatusTray tray(*bridge, trayEngine, true, env);
    QQuickWindow* panel = tray.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), "Tavro Status");
    // The type of a window shares its flags with the hints. The mask leaves the type alone, so it
    // can be compared for equality.
    EXPECT_EQ(panel->flags() & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(panel->flags() & Qt::FramelessWindowHint) << "the compositor shows its title";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Near the bottom right corner, where a placed popup would go to the pointer. The position it
    // would get there is worked out below from a rectangle of one pixel, and the window must not
    // have it.
    const QPoint pointer(area.right() - 10, area.bottom() - 10);
    QCursor::setPos(pointer);
    tray.showPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_NE(panel->position(), StatusTray::panelPosition(QRect(pointer, QSize(1, 1)), area, panel->size()))
        << "not moved to the pointer";
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());

    // Shown a second time because Escape closed it. This time the test waits until it is active,
    // since a window without the focus cannot lose it.
    tray.showPanel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QQuickWindow other;
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(panel->isVisible()) << "closed on losing the focus";
}

// Some tray hosts send two activations for one click, 50 ms apart: the
// second must not close the panel the first opened.
TEST_F(MenuBarViewTest, ActivationsOfOneClickCountOnce)
{
    registerQmlTypes();
    QQmlEngine trayEngine;
    prepareEngine(trayEngine);
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    StatusTray::Environment env;
    // The tray reads its time from this variable, so it moves on only where the test adds to it
    // and no real waiting is needed.
    env.now = [&now] { return now; };
    StatusTray tray(*bridge, trayEngine, true, env);
    QQuickWindow* panel = tray.panel();
    ASSERT_TRUE(panel);
    // Moves the time on first and then toggles, so the argument is the time since the previous
    // activation.
    const auto click = [&](std::chrono::milliseconds after) {
        now += after;
        tray.togglePanel();
    };
    using std::chrono::milliseconds;

    // Counted from the first click, the activations come at 0, 50, 299, 699, 749 and 1149 ms.
    // Those at 0 and 1149 open the panel, the one at 699 closes it, and the other three are
    // ignored.
    click(milliseconds(0));
    click(milliseconds(50));
    EXPECT_TRUE(panel->isVisible()) << "two activations of one click";
    click(milliseconds(249));
    EXPECT_TRUE(panel->isVisible()) << "299 ms after the click";
    click(milliseconds(400));
    EXPECT_FALSE(panel->isVisible()) << "a later click closes it";
    click(milliseconds(50));
    EXPECT_FALSE(panel->isVisible());
    click(milliseconds(400));
    EXPECT_TRUE(panel->isVisible()) << "and the next opens it";

    // A click on the icon of the open popup takes its focus first, which
    // hides it: the click that follows means "close", not "open again".
    now += milliseconds(1000);
    // Hides the panel directly, as losing the focus would. The click 80 ms later finds it closed
    // and must leave it so; the one a second after that opens it as usual.
    panel->hide();
    click(milliseconds(80));
    EXPECT_FALSE(panel->isVisible());
    click(milliseconds(1000));
    EXPECT_TRUE(panel->isVisible());
}

// A window of a platform that grants a height only inside the window's
// bounds at the time of the request (QtWayland does so), and moves nothing
// by itself when the bounds change.
struct ClampingWindow {
    // All three are equal at the start, so any other height is refused until the bounds have been
    // moved.
    int granted = 283;
    int minimum = 283;
    int maximum = 283;
    int height() const { return granted; }
    // While the bounds are being changed, the minimum can be above the maximum, for example 435
    // over a maximum of still 283. std::clamp is undefined for that, so the upper bound is raised
    // to the minimum.
    void setHeight(int h) { granted = std::clamp(h, minimum, std::max(minimum, maximum)); }
    void setMinimumHeight(int h) { minimum = h; }
    void setMaximumHeight(int h) { maximum = h; }
};

TEST(StatusTrayFit, AWindowThatKeepsToItsBoundsGetsEachNewHeight)
{
    ClampingWindow window;
    // The heights grow, shrink and stay the same (200 twice), as the order in which the bounds can
    // be moved differs. Asking for 435 before the maximum is raised from 283 would leave the
    // window at 283.
    for (int h : {435, 341, 283, 600, 200, 200, 601}) {
        StatusTray::fitHeight(window, h);
        EXPECT_EQ(window.height(), h);
        EXPECT_EQ(window.minimum, h);
        EXPECT_EQ(window.maximum, h);
    }
}

// The window is as tall as the panel's content after every change, also when
// the content shrinks (a sync ends, an error is dismissed), and every height
// it asks for lies inside its bounds at that moment. The window stays hidden,
// so that each height it asks for is its height at once; drawing it lays it out.
TEST_F(MenuBarViewTest, PanelFitsItsContentAgainWhenItShrinks)
{
    registerQmlTypes();
    QQmlEngine trayEngine;
    prepareEngine(trayEngine);
    StatusTray tray(*bridge, trayEngine, false);
    QQuickWindow* panel = tray.panel();
    ASSERT_TRUE(panel);
    auto* view = panel->findChild<QQuickItem*>("menuBarView");
    ASSERT_TRUE(view);
    QStringList outside;
    // The bounds are checked in the moment of each change, since at the end they would fit again.
    // Everything outside is collected as text, so a failure shows the height and its bounds.
    QObject::connect(panel, &QWindow::heightChanged, panel, [&](int h) {
        if (h < panel->minimumHeight() || h > panel->maximumHeight())
            outside << QString("%1 outside %2-%3").arg(h).arg(panel->minimumHeight()).arg(panel->maximumHeight());
    });
    const auto fits = [&] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            panel->grabWindow();
        }
        // The content's height can be a fraction while a window's is a whole number. It is rounded
        // up, as rounding down would cut off the last part of a pixel.
        return panel->height() == qCeil(view->implicitHeight());
    };
    ASSERT_TRUE(fits());
    // The height with no phone and no error. The panel has to come back to exactly this once
    // everything is gone again.
    const int empty = panel->height();

    model->didPair(device("p1", "Pixel"));
    model->sessionStarted("p1");
    model->setPlan("p1", 3, 30'000);
    model->setLastError("IMG_1.jpg: The disk is full. Free up some space and sync again, then try once more.");
    bridge->showUserChange();
    ASSERT_TRUE(fits());
    const int tall = panel->height();
    EXPECT_GT(tall, empty);

    model->updateLive("p1", [](LiveSession& s) { s.doneCount = 3; }); // the sync ends
    model->setLastError(std::nullopt);
    bridge->showUserChange();
    EXPECT_TRUE(fits());
    // The phone's card is still there, so the panel only has to be lower than before. It is the
    // removal below that brings back the first height.
    EXPECT_LT(panel->height(), tall);
    model->removeDevice("p1");
    EXPECT_TRUE(fits());
    EXPECT_EQ(panel->height(), empty);
    EXPECT_EQ(outside, QStringList());
}

TEST_F(MenuBarViewTest, TooltipsLieOverTheirOwnItem)
{
    model->didPair(device("p1", "Pixel"));
    model->syncNow("p1"); // queued for the phone's next check-in, with a help tooltip
    loadPanel();
    // Makes the window as large as the panel, so the edges the tooltip has to keep to are the
    // panel's own.
    window->resize(320, qRound(view->height()));
    settle();
    auto* caption = findItem(view.get(), "syncNowCaption");
    ASSERT_TRUE(caption && caption->isVisible());
    auto* tip = caption->findChild<QObject*>("syncNowToolTip");
    ASSERT_TRUE(tip);
    // Opens the tooltip without moving the mouse over it, and without its delay.
    tip->setProperty("shown", true);
    tip->setProperty("delay", 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }, 2000));
    const QRectF item = placeIn(view.get(), caption);
    // A popup's x and y are relative to its parent item, here the caption, so they are mapped to
    // the view before they are compared.
    const QPointF at =
        caption->mapToItem(view.get(), QPointF(tip->property("x").toReal(), tip->property("y").toReal()));
    const qreal height = tip->property("height").toReal();
    EXPECT_NEAR(at.y() + height / 2, item.center().y(), 1.0) << "centred over the text it explains";
    // Wider than the caption, it is moved in from the panel's edge.
    EXPECT_GE(at.x(), 0);
    EXPECT_LE(at.x() + tip->property("width").toReal(), 320);
}

TEST_F(MenuBarViewTest, ControlReachedWithTabIsScrolledIntoView)
{
    for (int i = 0; i < 8; ++i)
        model->didPair(device("p" + std::to_string(i), "Phone " + std::to_string(i)));
    loadPanel();
    // Low enough that some of the eight cards lie too far out of view to be made, which is the
    // case this test is about.
    view->setProperty("maximumHeight", 500);
    view->setHeight(view->implicitHeight());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
    auto* scroller = findItem(view.get(), "cardsScroller");
    const auto buttons = findItems(view.get(), "syncNowButton");
    ASSERT_FALSE(buttons.empty());
    EXPECT_LT(buttons.size(), 8u) << "cards far out of view are not made";
    EXPECT_EQ(scroller->property("contentY").toReal(), 0);
    // The visible part of the list. It stays in place while the cards move inside it, so it is
    // measured once.
    const QRectF shown = placeIn(view.get(), scroller);

    // Tab from the first phone to the last and back: each button is scrolled
    // into view as it is reached, also those of cards made only then.
    buttons.front()->forceActiveFocus(Qt::TabFocusReason);
    // Seven steps lead from Phone 0 to Phone 7, and seven back again. This counts on each card
    // having one stop for Tab.
    for (const auto& [key, last] : {std::pair{Qt::Key_Tab, 7}, std::pair{Qt::Key_Backtab, 0}}) {
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(window.get(), key);
            // Without this the next key could come before the list has scrolled and made the next
            // card, and there would be no button to go to.
            settle();
        }
        QQuickItem* focused = window->activeFocusItem();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->objectName(), "syncNowButton");
        // All these buttons have the same object name, so the card around the button tells which
        // phone was reached.
        EXPECT_EQ(cardName(focused), QString("Phone %1").arg(last));
        const QRectF button = placeIn(view.get(), focused);
        EXPECT_GE(button.top(), shown.top());
        EXPECT_LE(button.bottom(), shown.bottom());
    }
}

TEST_F(MenuBarViewTest, PopupAtABottomTrayKeepsItsBottomEdgeAsItGrows)
{
    registerQmlTypes();
    QQmlEngine trayEngine;
    prepareEngine(trayEngine);
    StatusTray tray(*bridge, trayEngine, true);
    ASSERT_TRUE(tray.panel());
    // The tray tells no place here: the popup goes to the pointer, at the bottom.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    // Two pixels above the bottom of the usable area, so the popup opens upwards from there, as it
    // would from a tray at the bottom.
    QCursor::setPos(area.center().x(), area.bottom() - 2);
    tray.showPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.panel()));
    // Taken once the window is on the screen. This edge has to stay while the top moves up.
    const int bottom = tray.panel()->y() + tray.panel()->height();
    const int before = tray.panel()->height();

    model->didPair(device("p1", "Pixel"));
    model->didPair(device("p2", "Galaxy"));
    // Waits for the growth first. The check of the edge would otherwise pass at once, before
    // anything had changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.panel()->height() > before; }, 2000));
    // The move follows the new height through the window system.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray.panel()->y() + tray.panel()->height() == bottom; }, 2000))
        << "bottom edge at " << tray.panel()->y() + tray.panel()->height() << ", not " << bottom;
    EXPECT_LE(tray.panel()->height(), area.height());
}
