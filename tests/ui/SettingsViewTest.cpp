// The settings window as a user works it: each tab switched to, each control
// edited, and the settings file read back; a screen reader's view of each tab.

#include "AccessibleItems.h"
#include "QuickItems.h"
#include "TextContrast.h"
#include "UiFixture.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"
#include "support/FakeLoginItem.h"
#include "ui/shell/TavroApp.h"
#include "ui/shell/Updater.h"
#include "ui/shell/WindowRouter.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/Appearance.h"
#include "ui/views/QmlSetup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <filesystem>

using namespace tavro;
using namespace tavro::test;

// Readable failures: gtest finds these by the argument's namespace.
void PrintTo(const QString& s, std::ostream* out) { *out << '"' << s.toStdString() << '"'; }
// Entries go one below another, so a failing list of accessibility problems reads as a list and
// not as one long line.
void PrintTo(const QStringList& l, std::ostream* out) { *out << l.join("\n").toStdString(); }

namespace {

// SetUp builds the model and the bridge but no view. A test puts the model in the state it wants,
// before or after it calls load(). The helpers go through shownWindow and shownView, so the same
// clicks work on the app's own settings window once a test points those two at it.
class SettingsViewTest : public UiFixture {
protected:
    void SetUp() override
    {
        // Has to come before the first window is made, since Qt Quick fixes its renderer then.
        // Software rendering lets grabWindow() work without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        auto env = environment();
        // The fake lets a test make a login item change fail, and the shared defaults give the
        // model and the updater the same settings.
        env.loginItem = loginItem;
        env.defaults = defaults;
        model = std::make_unique<AppModel>(env);
        AppModelBridge::Environment bridgeEnv;
        bridgeEnv.makeTimer = timers.factory();
        bridge = std::make_unique<AppModelBridge>(*model, std::move(bridgeEnv));
        bridge->setUpdater(&updater);
    }

    // Builds the view from its QML in a window of its own and leaves it settled. The QML types and
    // the engine have to be ready before the component is compiled, or its imports would not
    // resolve.
    void load()
    {
        registerQmlTypes();
        engine = std::make_unique<QQmlEngine>();
        prepareEngine(*engine);
        QQmlComponent component(engine.get(), viewUrl("SettingsView"));
        // The bridge goes in as an initial property, so it is already set when the view's bindings
        // are first completed. The cast gives null both when creation fails and when the root is
        // not an item, and the check below then prints the component's errors.
        view.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"bridge", QVariant::fromValue(bridge.get())}})));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(520, 420);
        // This sets only the visual parent. The view is still owned by its unique_ptr and not by
        // the window.
        view->setParentItem(window->contentItem());
        view->setSize(QSizeF(520, 420));
        window->show();
        shownWindow = window.get();
        shownView = view.get();
        settle();
    }
    // Lets a change work its way to the screen. Handling events can change bindings, and grabbing
    // a frame runs layout and polish, which can post further events, so one round may not be
    // enough. Needs shownWindow to be set.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            shownWindow->grabWindow();
        }
    }
    // Sets the property without a click, so tests of a tab's contents do not depend on the tab
    // buttons. FourTabsStartingOnGeneral is the one that clicks a tab.
    void showTab(int index)
    {
        shownView->setProperty("currentTab", index);
        settle();
    }
    // The shown item of that name (hidden tabs keep theirs), the dialogs'
    // included: they live in the window's overlay.
    QQuickItem* shown(const QString& name) const
    {
        // isVisible() also takes the parents into account, so an item in a hidden tab is passed
        // over even if it is not hidden itself. The first visible match wins.
        for (QQuickItem* item : findItems(shownWindow->contentItem(), name))
            if (item->isVisible())
                return item;
        return nullptr;
    }
    bool visible(const QString& name) const { return shown(name) != nullptr; }
    // Scrolls the tab so the item is in sight, as a user would before clicking.
    void reveal(QQuickItem* item)
    {
        // Walks up to the nearest Flickable around the item and scrolls only that one. An item
        // with none around it is left where it is.
        for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            auto* content = p->property("contentItem").value<QQuickItem*>();
            const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
            const qreal room = p->height() - item->height();
            const qreal y = p->property("contentY").toReal();
            // Scrolls only when the item is not wholly in sight, and then centres it. With a view
            // 300 high and an item 40 high, room is 260. At contentY 0 an item whose top is at 500
            // is past 260, so contentY becomes 500 - 130 = 370 and the item lands 130 below the
            // view's top. Near the start of the content the result is held at 0.
            if (top < y || top > y + room)
                p->setProperty("contentY", std::max<qreal>(0, top - room / 2));
            settle();
            return;
        }
    }
    void click(QQuickItem* item)
    {
        // shown() returns null for a name that is not visible, and reveal() would dereference it.
        ASSERT_TRUE(item);
        reveal(item);
        // Worked out after reveal(), because scrolling moves the item. The click goes to the
        // window at that point, so whatever lies there gets it, as with a real mouse.
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(shownWindow, Qt::LeftButton, {}, at);
        settle();
    }
    void click(const QString& name) { click(shown(name)); }
    // Picks a combo box's choice as the popup would.
    void choose(const QString& combo, int index)
    {
        QQuickItem* item = shown(combo);
        ASSERT_TRUE(item);
        // Emits the combo box's signal without opening its popup. The signal does not itself move
        // currentIndex, so a test that reads the shown choice afterwards also checks that the view
        // follows the setting.
        QMetaObject::invokeMethod(item, "activated", Q_ARG(int, index));
        settle();
    }
    // Reads through a QSettings of its own on the settings file instead of asking the model. A key
    // that was never written gives an invalid QVariant, which the folder test uses to show that
    // cancelling stored nothing.
    static QVariant stored(const char* key)
    {
        return QSettings(UserDefaults::standardFileName(), QSettings::IniFormat).value(key);
    }

    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    // The model's and the updater's.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(UserDefaults::standardFileName());
    // Declared after defaults because members are initialised in order and the updater takes a
    // copy of that pointer. The feed is a loopback address, so a check never leaves the machine.
    Updater updater{Updater::Config{QUrl("http://127.0.0.1:9/feed.json"), "1.2", "34", timers.factory(), defaults}};
    // Members are destroyed in reverse order: the view first, then its window, the engine and the
    // bridge, and the updater last of these. Each therefore goes before what it refers to, and
    // moving a declaration changes that.
    std::unique_ptr<AppModelBridge> bridge;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> view;
    // The window and view the helpers work on: the loaded ones, or the app's.
    QQuickWindow* shownWindow = nullptr;
    QQuickItem* shownView = nullptr;
};

TEST_F(SettingsViewTest, FourTabsStartingOnGeneral)
{
    load();
    EXPECT_EQ(view->implicitWidth(), 520);
    EXPECT_EQ(view->implicitHeight(), 420);
    // The tab buttons come back in the order they are shown in, which is also the order of the
    // currentTab values.
    const auto tabs = findItems(view.get(), "settingsTab");
    ASSERT_EQ(tabs.size(), 4u);
    const QStringList titles{"General", "Import", "Devices", "Advanced"};
    const QStringList symbols{"gearshape", "photo.on.rectangle", "smartphone", "wrench.and.screwdriver"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs[i]->property("text").toString(), titles[i]);
        EXPECT_EQ(tabs[i]->property("symbol").toString(), symbols[i]);
    }
    EXPECT_EQ(view->property("currentTab").toInt(), 0);
    EXPECT_TRUE(visible("launchAtLogin"));
    // A real click on the third button, so this covers the way from the button to currentTab that
    // showTab() skips. No phone is paired, so the tab shows its empty text.
    click(tabs[2]);
    EXPECT_EQ(view->property("currentTab").toInt(), 2);
    EXPECT_TRUE(visible("noDevices"));
    EXPECT_FALSE(visible("launchAtLogin"));
}

TEST_F(SettingsViewTest, GeneralTabWritesEachControl)
{
    load();
    click("launchAtLogin");
    EXPECT_TRUE(loginItem->registered);
    EXPECT_TRUE(shown("launchAtLogin")->property("checked").toBool());

    // A removal that fails leaves the switch on what is registered.
    loginItem->failure = "Read-only file system";
    // The item is registered by now, so this click tries to remove it.
    click("launchAtLogin");
    EXPECT_TRUE(loginItem->registered);
    EXPECT_TRUE(shown("launchAtLogin")->property("checked").toBool()) << "back on: still registered";
    EXPECT_EQ(model->lastError(), "Couldn't change the login item: Read-only file system");
    loginItem->failure.reset();
    // With the failure cleared this click does remove the item. The switch is then off, and the
    // next click is an attempt to register that fails.
    click("launchAtLogin");
    loginItem->failure = "Permission denied";
    click("launchAtLogin");
    EXPECT_FALSE(shown("launchAtLogin")->property("checked").toBool()) << "a failed change never shows as on";

    click("notifications");
    EXPECT_EQ(stored(SettingsKey::notificationsEnabled).toBool(), false);
    // The setting holds the limit itself and not the position in the list: index 2 is stored as
    // 10.
    choose("bandwidthLimit", 2);
    EXPECT_EQ(stored(SettingsKey::bandwidthLimitMBps).toInt(), 10);
    EXPECT_EQ(shown("bandwidthLimit")->property("displayText").toString(), "10 MB/s");
    // Written behind the view's back, as when the value comes from somewhere other than this
    // control. The combo box has to follow without a reload, and a value it does not offer selects
    // nothing instead of the nearest choice.
    model->defaults().setValue(SettingsKey::bandwidthLimitMBps, 7);
    EXPECT_EQ(shown("bandwidthLimit")->property("currentIndex").toInt(), -1) << "none of the choices";

    EXPECT_EQ(shown("syncService")->property("text").toString(), "Starting\u2026");
    // Until the model has a port the row says the service is starting; setting one has to change
    // the text at once.
    model->setServerPort(47813);
    EXPECT_EQ(shown("syncService")->property("text").toString(), "Running on port 47813");

    click("automaticUpdates");
    EXPECT_FALSE(stored(Updater::kAutomaticChecksKey).toBool());
    // Turning off automatic checks must not take away the one the user asks for.
    EXPECT_TRUE(shown("checkNow")->isEnabled());
}

// Where each line of the text breaks when laid out at that width, as Text does.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    // createLine() gives an invalid line once the text is used up, which ends the loop. How much
    // text a line takes is decided by setLineWidth(), so its start and length are read only after
    // that. The space at a break stays with the line before it: "one two" in a narrow width gives
    // "one " and "two".
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

TEST_F(SettingsViewTest, BandwidthHelpIsTheAppsTooltipOnTheWholeRow)
{
    load();
    QQuickItem* row = shown("bandwidthRow");
    ASSERT_TRUE(row);
    QObject* help = row->findChild<QObject*>("rowHelp");
    ASSERT_TRUE(help);
    QQuickItem* picker = shown("bandwidthLimit");
    QQuickItem* label = findItem(row, "labeledRowLabel");
    // Taken from the whole view, hidden tabs included, so the loop below has to skip labels that
    // are not visible.
    const auto labels = findItems(view.get(), "labeledRowLabel");
    // The tooltip and the rows have different parents, so their rectangles can be compared only in
    // scene coordinates.
    const auto rect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    for (bool dark : {false, true}) {
        Appearance::of(*engine).setDark(dark);
        for (QQuickItem* over : {label, picker}) {
            const std::string where = std::string(over == label ? "the label" : "the picker") + (dark ? ", dark" : "");
            QTest::mouseMove(window.get(), rect(over).center().toPoint());
            // Waits for the tooltip itself, since it need not be there as soon as the pointer
            // arrives.
            ASSERT_TRUE(QTest::qWaitFor([&] { return help->property("visible").toBool(); }, 3000)) << where;
            settle();
            auto* box = help->property("background").value<QQuickItem*>();
            auto* text = help->property("contentItem").value<QQuickItem*>();
            ASSERT_TRUE(box && text);
            const QRectF shownAt = rect(box);
            EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(shownAt)) << where;
            EXPECT_FALSE(shownAt.intersects(rect(picker))) << where << ": the picker stays in sight";
            for (QQuickItem* other : labels) {
                if (other == label || !other->isVisible())
                    continue;
                EXPECT_FALSE(shownAt.intersects(rect(other)))
                    << where << ": covers " << other->property("text").toString().toStdString();
            }
            const QColor background = box->property("color").value<QColor>();
            // Both sides are booleans: a background of lightness 0.2 passes only in the dark
            // scheme, one of 0.9 only in the light.
            EXPECT_EQ(background.lightnessF() < 0.5, dark) << where << ": in the scheme's colours";
            EXPECT_GE(contrastRatio(text->property("color").value<QColor>(), background), 4.5) << where;
            // No line ends inside a word.
            const QStringList lines =
                wrappedLines(text->property("text").toString(), text->property("font").value<QFont>(), text->width());
            // With a single line the loop below would have nothing to check. It leaves out the
            // last line, which ends with the text and not at a break.
            EXPECT_GT(lines.size(), 1) << where;
            for (const QString& line : lines.mid(0, lines.size() - 1))
                EXPECT_TRUE(line.endsWith(' ')) << where << ": \"" << line.toStdString() << "\"";
            // The tooltip shows non-breaking hyphens where the help text has plain ones. Once they
            // are turned back, the joined lines must give the whole text, so no character was lost
            // in laying it out.
            EXPECT_EQ(lines.join("").replace(QChar(0x2011), '-'), help->property("text").toString());

            // The tooltip has to be gone before the next round, or the wait there would be met by
            // this one.
            QTest::mouseMove(window.get(), QPoint(5, 5));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !help->property("visible").toBool(); }, 3000)) << where;
        }
    }
}

TEST_F(SettingsViewTest, ImportTabWritesEachControl)
{
    load();
    showTab(1);
    const auto destinations = findItems(view.get(), "destination");
    ASSERT_EQ(destinations.size(), 3u);
    EXPECT_TRUE(destinations[0]->property("checked").toBool());
    EXPECT_TRUE(visible("photosSection"));

    // The sections depend on the choice: Folder leaves out the Photos section but keeps the
    // screenshots setting, and Both brings the section back.
    click(destinations[1]);
    EXPECT_EQ(stored(SettingsKey::destination).toString(), "folder");
    EXPECT_FALSE(visible("photosSection")) << "Folder hides the Photos section at once";
    EXPECT_TRUE(visible("screenshots"));
    click(destinations[2]);
    EXPECT_EQ(stored(SettingsKey::destination).toString(), "both");
    EXPECT_TRUE(visible("photosSection"));

    // Every keystroke of the album name is stored.
    QQuickItem* name = shown("albumName");
    ASSERT_TRUE(name);
    // Key events go to the focused item. Selecting all and deleting stores an empty name, and no
    // default may take its place while the user is typing.
    name->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    EXPECT_EQ(stored(SettingsKey::albumName).toString(), "");
    for (char c : std::string("Trip")) {
        QTest::keyClick(window.get(), c);
        // The field and the setting are compared after each key, so after "T" and "r" both must
        // read "Tr". A stored value written back into the field late or altered would show up here
        // and not only at the end.
        EXPECT_EQ(name->property("text").toString(), stored(SettingsKey::albumName).toString());
    }
    EXPECT_EQ(stored(SettingsKey::albumName).toString(), "Trip");

    // Stored as a word and not as an index. The single album name no longer applies in this mode,
    // so its field goes.
    choose("albumMode", 2);
    EXPECT_EQ(stored(SettingsKey::albumMode).toString(), "perDevice");
    EXPECT_FALSE(visible("albumName"));
    choose("screenshots", 1);
    EXPECT_EQ(stored(SettingsKey::screenshotDestination).toString(), "photos");

    EXPECT_EQ(shown("location")->property("text").toString(), "~/Pictures/Vizezed Avov");
    // No chooser of the desktop's here (no session bus): ours opens where the folder is.
    std::filesystem::create_directories(home.pictures() / "Vizezed Avov" / "Pixel 8");
    click("chooseFolder");
    ASSERT_TRUE(visible("currentFolderName"));
    EXPECT_EQ(shown("currentFolderName")->property("text").toString(), "Vizezed Avov");
    click("folderCancel");
    EXPECT_FALSE(visible("currentFolderName"));
    EXPECT_FALSE(stored(SettingsKey::folderPath).isValid()) << "cancelling changes nothing";
    click("chooseFolder");
    // The chooser opens in the default folder, so one step up is the Pictures folder, which is
    // then chosen and stored as a full path. The view shows it with the home folder shortened to
    // "~".
    click("folderUp");
    click("folderChoose");
    EXPECT_FALSE(visible("currentFolderName"));
    const QString pictures = QString::fromStdString(home.pictures().string());
    EXPECT_EQ(stored(SettingsKey::folderPath).toString(), pictures) << "the folder the user is in";
    EXPECT_EQ(shown("location")->property("text").toString(), "~/Pictures");
}

TEST_F(SettingsViewTest, DevicesTabListsAndRemovesPhones)
{
    load();
    showTab(2);
    EXPECT_TRUE(visible("noDevices"));
    // Paired after the view is loaded, so the list has to update while it is open. The sections
    // keep the order of pairing.
    model->didPair(device("p1", "Pixel"));
    model->didPair(device("p2", "Galaxy"));
    settle();
    EXPECT_FALSE(visible("noDevices"));
    auto sections = findItems(view.get(), "deviceSection");
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0]->property("header").toString(), "Pixel");
    EXPECT_EQ(sections[1]->property("header").toString(), "Galaxy");
    EXPECT_EQ(findItem(sections[1], "lastSync")->property("text").toString(), "Never");
    EXPECT_EQ(findItem(sections[1], "synced")->property("text").toString(), "0 photos, 0 videos");

    click(findItem(sections[0], "removeDevice"));
    ASSERT_EQ(model->devices().size(), 1u) << "at once, without a dialog";
    EXPECT_EQ(model->devices()[0].id, "p2");
    // Searched again, because the earlier list still holds the item of the phone that was removed.
    EXPECT_EQ(findItems(view.get(), "deviceSection").size(), 1u);
}

TEST_F(SettingsViewTest, SyncNowCaptionReadsAsOneLine)
{
    model->didPair(device("p1", "Pixel"));
    load();
    showTab(2);
    QQuickItem* section = findItems(view.get(), "deviceSection").at(0);
    click(findItem(section, "syncNowButton"));
    QQuickItem* caption = findItem(section, "syncNowCaption");
    ASSERT_TRUE(caption && caption->isVisible());
    // The caption uses a non-breaking hyphen, which keeps "check-in" in one piece, so it is turned
    // into a plain one before comparing.
    EXPECT_EQ(caption->property("text").toString().replace(QChar(0x2011), '-'),
              QString("At the phone's next check-in (up to 15 min)"));
    EXPECT_EQ(caption->property("lineCount").toInt(), 1);
    // Needed beside the line count, since a caption cut short with an ellipsis also has just one
    // line.
    EXPECT_FALSE(caption->property("truncated").toBool());
}

TEST_F(SettingsViewTest, AdvancedTabResetsOnlyAfterConfirming)
{
    ReceivedAsset a;
    // One recorded asset makes the index count 1, so the test can tell a cancelled reset from a
    // confirmed one.
    a.hash = std::string(64, 'c');
    model->record(a);
    load();
    showTab(3);
    EXPECT_EQ(shown("indexCount")->property("text").toString(), "1");

    click("resetIndex");
    // The dialog is a popup and not an item, so it is found as a QObject. Its buttons are items in
    // the window's overlay, where click() finds them by name.
    QObject* dialog = view->findChild<QObject*>("resetDialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_TRUE(dialog->property("modal").toBool());
    click("confirmationCancel");
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_EQ(model->indexCount(), 1);

    click("resetIndex");
    click("confirmationDestructive");
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_EQ(model->indexCount(), 0);
    EXPECT_EQ(shown("indexCount")->property("text").toString(), "0");
}

TEST_F(SettingsViewTest, CheckNowStartsACheckTheUserAskedFor)
{
    load();
    // Connected before the click, because click() handles events and the failure may be reported
    // before it returns.
    QSignalSpy failed(&updater, &Updater::checkFailed);
    click("checkNow");
    // The refusal may already have come while the click was handled.
    EXPECT_TRUE(!failed.isEmpty() || failed.wait(5000)) << "nothing answers on port 9: the check reports its failure";

    // An updater with an empty feed address cannot check. The bridge is handed it while the view
    // is open, so the controls have to follow the change.
    Updater withoutFeed(Updater::Config{QUrl(), "1.2", "34", timers.factory(), defaults});
    bridge->setUpdater(&withoutFeed);
    settle();
    EXPECT_FALSE(shown("checkNow")->isEnabled()) << "disabled while the updater cannot check";
    EXPECT_FALSE(shown("automaticUpdates")->isEnabled()) << "and so is the switch that could never act";
    EXPECT_TRUE(shown("automaticUpdates")->property("checked").toBool()) << "showing what is stored";
    click("automaticUpdates");
    EXPECT_TRUE(withoutFeed.automaticallyChecksForUpdates()) << "a click changes nothing";
    // Besides showing that the switch comes back, this keeps the bridge from holding a pointer to
    // withoutFeed, which goes at the end of the test.
    bridge->setUpdater(&updater);
    settle();
    EXPECT_TRUE(shown("automaticUpdates")->isEnabled());
}

// As a user would: "Settings…" in the panel, then the real autostart entry.
TEST_F(SettingsViewTest, TheAppsSettingsWindowWritesWhatIsChosen)
{
    // A model of its own, built without the fixture's fake login item, so the switch writes a real
    // autostart entry.
    AppModel app(environment());
    app.didPair(device("p1", "Pixel"));
    ReceivedAsset a;
    a.hash = std::string(64, 'd');
    app.record(a);
    TavroApp tavro(app, false);
    tavro.bridge().triggerMenuRow("settings");
    // From here the helpers work on the app's window, not on one made by load(). The view is the
    // item held by the window's sceneContent.
    shownWindow = tavro.router().window("settings");
    ASSERT_TRUE(shownWindow && shownWindow->isVisible());
    EXPECT_EQ(shownWindow->size(), QSize(520, 420));
    auto* content = shownWindow->findChild<QObject*>("sceneContent");
    ASSERT_TRUE(content);
    shownView = content->property("item").value<QQuickItem*>();
    ASSERT_TRUE(shownView);
    settle();

    click("launchAtLogin");
    EXPECT_TRUE(std::filesystem::exists(LoginItem::entryPath()));
    EXPECT_TRUE(shown("launchAtLogin")->property("checked").toBool());

    showTab(1);
    auto destinations = findItems(shownView, "destination");
    ASSERT_EQ(destinations.size(), 3u);
    click(destinations[1]);
    EXPECT_EQ(stored(SettingsKey::destination).toString(), "folder");
    EXPECT_FALSE(visible("photosSection"));

    showTab(2);
    EXPECT_EQ(findItems(shownView, "deviceSection").size(), 1u);
    showTab(3);
    EXPECT_EQ(shown("indexCount")->property("text").toString(), "1");
}

TEST_F(SettingsViewTest, ScreenReadersSeeEveryTab)
{
    model->didPair(device("p1", "Pixel"));
    load();
    for (int tab = 0; tab < 4; ++tab) {
        showTab(tab);
        // Compared with an empty list and not just counted, so a failure prints every problem
        // found.
        EXPECT_EQ(accessibilityProblems(view.get()), QStringList()) << "tab " << tab;
    }
    // Opens the dialog through the view's property, on the Advanced tab where the loop ended. The
    // check then starts at the window's root, because the dialog is in the overlay and a search
    // from the view would miss it.
    view->setProperty("confirmingReset", true);
    settle();
    ASSERT_TRUE(visible("confirmationDestructive"));
    EXPECT_EQ(accessibilityProblems(window->contentItem()), QStringList()) << "the reset dialog";
}

} // namespace
