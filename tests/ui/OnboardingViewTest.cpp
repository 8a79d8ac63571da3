// The onboarding window as the app opens it at a first launch, walked through
// with keys and clicks: what each page shows, what screen readers get, and
// what the finish stores.

#include "AccessibleItems.h"
#include "QuickItems.h"
#include "UiFixture.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"
#include "state/ImportSettings.h"
#include "ui/shell/TavroApp.h"
#include "ui/shell/WindowRouter.h"
#include "ui/views/AppModelBridge.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tavro;
using namespace tavro::test;

namespace {

// Drives the real onboarding window of a TavroApp built on the fixture's model. SetUp opens the
// launch windows, takes the onboarding window from the router and waits until it is exposed,
// active and at rest. Tests then send keys and clicks through press() and click(), which wait for
// the page transition to end before returning, because page checks made during a transition could
// see two pages. Items are looked up by name below the window's content item, and results are read
// from the items, the accessibility interfaces, the model and its defaults.
class OnboardingViewTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        model->setServerPort(47813); // the pairing page shows its code
        app = std::make_unique<TavroApp>(*model, true);
        app->showLaunchWindows();
        window = app->router().window("onboarding");
        // A fatal failure in SetUp keeps the test body from running, so tests can use window and
        // root without checking them.
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Key presses go to the focused item of an active window, so activation is requested and
        // awaited before a test sends any.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        root = window->contentItem();
        settle();
    }
    // The app works on the fixture's model, so it has to go while that model still exists.
    void TearDown() override { app.reset(); }

    QQuickItem* item(const char* name) const { return findItem(root, name); }
    // A missing item yields text such as "<no welcomeTitle>", so the comparison fails with the
    // name in its message instead of crashing on a null pointer.
    QString text(const char* name) const
    {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QString("<no " + QString(name) + ">");
    }
    // isVisible() also takes hidden parents into account. A missing item counts as not shown, so a
    // negative check passes for it as well.
    bool shown(const char* name) const
    {
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    // The pages that can be seen now; one once a transition has ended.
    QStringList shownPages() const
    {
        // Names come out in the fixed page order of the list below, whatever the order in the item
        // tree.
        QStringList names;
        for (const char* page : {"welcomePage", "installPage", "connectPage", "destinationPage", "readyPage"})
            if (shown(page))
                names << page;
        return names;
    }
    // Lets a page transition run to its end.
    void settle()
    {
        // Waits up to three seconds for the container to stop moving, then handles the events
        // still queued. On a timeout the assertion leaves this helper only; the test goes on with
        // a recorded failure.
        QQuickItem* pages = item("onboardingPages");
        ASSERT_TRUE(pages);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pages->property("moving").toBool(); }, 3000));
        QCoreApplication::processEvents();
    }
    // Return on the last page is sent without this helper, because it closes the window whose
    // pages settle() would look for.
    void press(Qt::Key key)
    {
        QTest::keyClick(window, key);
        settle();
    }
    void click(QQuickItem* target)
    {
        ASSERT_TRUE(target && target->isVisible());
        // Mouse events take window positions, while an item's size is in its own coordinates. For
        // a destination row 380 wide the local centre is x = 190, which mapToScene() shifts by the
        // offsets of its parents.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // The page dots: five, the current one wide.
    void expectDots(int current)
    {
        const auto dots = findItems(item("pageDots"), "pageDot");
        // Must come before the indexing below: current runs from 0 to 4 and needs five dots.
        ASSERT_EQ(dots.size(), 5u);
        // The width can still be changing after the pages have come to rest, so it gets its own
        // wait. For current = 2 the widths end as 7, 7, 18, 7, 7.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dots[current]->width() == 18; }, 3000));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(dots[i]->width(), i == current ? 18 : 7) << "dot " << i;
            EXPECT_EQ(dots[i]->height(), 7);
        }
    }
    void expectBar(bool back, const char* trailing)
    {
        EXPECT_EQ(shown("backButton"), back);
        EXPECT_EQ(text("trailingButton"), trailing);
    }
    // Scans the whole window, not just the page; the argument only labels a failure.
    void expectAccessible(const char* page) { EXPECT_EQ(accessibilityProblems(root), QStringList()) << page; }
    // The page's content, below its top padding, stands in the middle of the page area.
    void expectCentred(const char* page)
    {
        QQuickItem* p = item(page);
        QQuickItem* content = p ? findItem(p, "pageContent") : nullptr;
        ASSERT_TRUE(content) << page;
        // The top padding is taken off the space above before comparing. With a page 400 high,
        // padding 40, and content at y = 110 with height 220, above is 70 and below is 400 - 110 -
        // 220 = 70.
        const qreal padding = p->property("topPadding").toReal();
        const qreal above = content->y() - padding;
        const qreal below = p->height() - content->y() - content->height();
        // Content that fills or overflows the page could still have equal margins near or below
        // zero, so a minimum is checked too. The tolerance of one pixel allows for rounding of
        // uneven space.
        EXPECT_GT(above, 10) << page;
        EXPECT_NEAR(above, below, 1.0) << page;
    }
    std::vector<QQuickItem*> destinationRows() const { return findItems(root, "destinationRow"); }
    // The property holds the name of the drawn symbol, which differs between the selected and the
    // unselected state.
    QString radioOf(QQuickItem* row) const { return findItem(row, "radio")->property("name").toString(); }

    std::unique_ptr<TavroApp> app;
    // Neither pointer owns anything. Both refer to the window of the app made in SetUp and must
    // not be used once that app is replaced.
    QQuickWindow* window = nullptr;
    QQuickItem* root = nullptr;
};

TEST_F(OnboardingViewTest, WalkThroughAllFivePages)
{
    EXPECT_EQ(window->title(), "Welcome to Tavro");
    EXPECT_EQ(window->size(), QSize(560, 520));
    // Equal minimum and maximum sizes are what fix the window's size.
    EXPECT_EQ(window->minimumSize(), QSize(560, 520)) << "not resizable";
    EXPECT_EQ(window->maximumSize(), QSize(560, 520)) << "not resizable";
    EXPECT_FALSE(window->flags() & Qt::FramelessWindowHint) << "keeps the desktop's title bar";

    // Welcome
    EXPECT_EQ(shownPages(), QStringList{"welcomePage"});
    EXPECT_EQ(text("welcomeTitle"), "Your Android.\nNow part of your Mac.");
    EXPECT_EQ(text("welcomeText"), "Automatically sync photos and videos from Android directly to your Mac.");
    QStringList symbols;
    // The symbols are children of the container's first child, and their order is part of the
    // check.
    for (QQuickItem* s : item("welcomeSymbols")->childItems().front()->childItems())
        symbols << s->property("name").toString();
    EXPECT_EQ(symbols, (QStringList{"smartphone", "arrow.right", "photo.on.rectangle.angled"}));
    expectBar(false, "Continue");
    expectDots(0);
    expectAccessible("welcome");
    expectCentred("welcomePage");

    // Install, by Return
    press(Qt::Key_Return);
    EXPECT_EQ(shownPages(), QStringList{"installPage"});
    EXPECT_EQ(text("installTitle"), "Install the Android App");
    EXPECT_TRUE(text("installText").startsWith("Install **Tavro** on your Android phone"));
    // The visible text carries Markdown asterisks around the name. Screen readers must get the
    // sentence without them.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(item("installText"))->text(QAccessible::Name),
              "Install Tavro on your Android phone, then open it. It only needs access to your photos and videos.");
    expectBar(true, "Continue");
    expectDots(1);
    expectAccessible("install");
    expectCentred("installPage");

    // Connect, by a click on Continue
    click(item("trailingButton"));
    EXPECT_EQ(shownPages(), QStringList{"connectPage"});
    EXPECT_EQ(text("connectTitle"), "Connect your phone");
    EXPECT_TRUE(shown("onboardingPairingPanel"));
    // The offer must exist here, or the later check that leaving the page withdraws it would prove
    // nothing.
    ASSERT_TRUE(model->pairing()) << "the panel offers a code";
    expectBar(true, "Skip");
    EXPECT_FALSE(item("trailingButton")->property("prominent").toBool());
    expectDots(2);
    expectAccessible("connect");
    expectCentred("connectPage");
    press(Qt::Key_Return);
    EXPECT_EQ(shownPages(), QStringList{"connectPage"}) << "Return never skips";
    // Gives Skip the focus as tabbing to it would. A focused button could take Return itself, so
    // this is a separate case from the press above.
    item("trailingButton")->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    EXPECT_EQ(shownPages(), QStringList{"connectPage"}) << "not even with Skip in focus";

    // Destination, skipped
    click(item("trailingButton"));
    EXPECT_EQ(shownPages(), QStringList{"destinationPage"});
    EXPECT_FALSE(model->pairing()) << "leaving the pairing page withdraws its offer";
    EXPECT_FALSE(shown("connectedLabel")) << "no phone was paired";
    EXPECT_EQ(text("destinationTitle"), "Choose where photos go");
    // The same row items are used again after the click below, which shows that a choice updates
    // them in place.
    auto rows = destinationRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->width(), 380);
    QStringList titles;
    for (QQuickItem* row : rows)
        titles << QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name);
    EXPECT_EQ(titles, (QStringList{"Apple Photos", "Folder", "Both"}));
    // Nothing has been chosen yet, so the first option is selected by default.
    EXPECT_EQ(radioOf(rows[0]), "largecircle.fill.circle");
    expectBar(true, "Continue");
    expectDots(3);
    expectAccessible("destination");
    expectCentred("destinationPage");

    click(rows[1]); // Folder
    EXPECT_EQ(model->defaults().string(SettingsKey::destination), QString("folder")) << "written at once";
    EXPECT_EQ(ImportSettings::read(model->defaults()).destination, Destination::folder);
    EXPECT_EQ(radioOf(rows[0]), "circle");
    EXPECT_EQ(radioOf(rows[1]), "largecircle.fill.circle");
    EXPECT_EQ(radioOf(rows[2]), "circle");
    // The checked state is exposed separately from the drawn symbol, so screen readers need their
    // own check.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(rows[1])->state().checked);

    // Ready, by Continue
    click(item("trailingButton"));
    EXPECT_EQ(shownPages(), QStringList{"readyPage"});
    EXPECT_EQ(text("readyTitle"), "You're ready.");
    // Without a tray it says where Tavro is instead; a tray that appears is followed.
    EXPECT_EQ(text("readyText"),
              "Your photos will now sync automatically. Tavro keeps running when you close its "
              "windows; open it again from your applications.");
    // The page is already open, so the text has to follow the change without being shown anew.
    app->bridge().setTrayShown(true);
    EXPECT_EQ(text("readyText"), "Your photos will now sync automatically. Tavro lives in the menu bar.");
    expectBar(false, "Done");
    EXPECT_TRUE(item("trailingButton")->property("prominent").toBool());
    expectDots(4);
    expectAccessible("ready");
    expectCentred("readyPage");
    // Reaching the last page is not enough to finish; the flag changes with Done.
    EXPECT_FALSE(model->onboardingDone());

    // Done, by Return
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(model->onboardingDone());
    EXPECT_TRUE(model->defaults().hasStoredValue(SettingsKey::onboardingDone));
    EXPECT_TRUE(LoginItem::isEnabled()) << "the autostart entry is written";
    // The router is asked instead of the window pointer, since the onboarding window has just been
    // closed.
    EXPECT_FALSE(app->router().isOpen("onboarding"));
    EXPECT_TRUE(app->router().isOpen("main"));

    // The next launch shows no onboarding.
    app = std::make_unique<TavroApp>(*model, true);
    // The new app runs on the same model, so the flag set by Done carries over and decides which
    // windows open.
    app->showLaunchWindows();
    EXPECT_FALSE(app->router().isOpen("onboarding"));
}

TEST_F(OnboardingViewTest, BackWalksOnePageAtATime)
{
    // Two presses go from Welcome through Install to Connect. Return can't go further without a
    // pairing, so this is where the walk back starts.
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    click(item("backButton"));
    EXPECT_EQ(shownPages(), QStringList{"installPage"});
    click(item("backButton"));
    EXPECT_EQ(shownPages(), QStringList{"welcomePage"});
    EXPECT_FALSE(shown("backButton"));
    expectDots(0);
}

TEST_F(OnboardingViewTest, PairingOnTheConnectPageNamesThePhone)
{
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    // Pairing moves the window only from this page, so the test stops here if the two presses
    // didn't reach it.
    ASSERT_EQ(shownPages(), QStringList{"connectPage"});
    // Reported straight to the model, with no key or click. The page moves by itself, so the test
    // has to call settle() on its own.
    model->didPair(device("p1", "Pixel 8"));
    settle();
    EXPECT_EQ(shownPages(), QStringList{"destinationPage"});
    EXPECT_TRUE(shown("connectedLabel"));
    // The label takes the device's name, here "Pixel 8".
    EXPECT_EQ(text("connectedText"), "Connected to Pixel 8");
    expectAccessible("destination with a phone");
    expectCentred("destinationPage");
}

} // namespace
