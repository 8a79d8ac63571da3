// The application: windows at launch, windows by id, the start-up order.

#include "ui/shell/TavroApp.h"
#include "BuildInfo.h"
#include "UiFixture.h"
#include "platform/QuitSignals.h"
#include "ui/shell/StatusTray.h"
#include "ui/shell/Updater.h"
#include "ui/shell/WindowRouter.h"
#include "ui/views/AppModelBridge.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

using namespace tavro;
using namespace tavro::test;

namespace {

class TavroAppTest : public UiFixture {};

TEST_F(TavroAppTest, FirstLaunchShowsOnboardingOnly)
{
    TavroApp app(*model, false);
    app.showLaunchWindows();
    EXPECT_TRUE(app.router().isOpen("onboarding"));
    QQuickWindow* onboarding = app.router().window("onboarding");
    EXPECT_EQ(onboarding->title(), "Welcome to Tavro");
    EXPECT_FALSE(app.router().isOpen("main"));
    // No tray here: the panel is a window of its own, which would cover
    // onboarding and take its focus; it waits until onboarding has closed.
    ASSERT_TRUE(app.tray()->panel());
    EXPECT_FALSE(app.tray()->panel()->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(onboarding));
    // A tray that comes and goes meanwhile does not bring it either.
    app.setTrayShown(true);
    app.setTrayShown(false);
    EXPECT_FALSE(app.tray()->panel()->isVisible());
    EXPECT_TRUE(onboarding->isActive());

    app.router().dismiss("onboarding");
    EXPECT_TRUE(app.tray()->panel()->isVisible()) << "so the app stays reachable";
    EXPECT_EQ(app.tray()->panel()->title(), "Tavro Status") << "told apart from the main window";
}

TEST_F(TavroAppTest, ServicesStartBeforeAnyViewIsMade)
{
    // A phone must be answered however long the views take (thousands of
    // paired phones): the service listens before the first view is made.
    qsizetype windowsAtStart = -1;
    auto env = environment();
    env.startServices = [&](AppModel&) { windowsAtStart = QGuiApplication::allWindows().size(); };
    AppModel started(env);
    const qsizetype before = QGuiApplication::allWindows().size();
    TavroApp app(started, false);
    EXPECT_EQ(app.tray(), nullptr);
    app.launch();
    EXPECT_EQ(windowsAtStart, before) << "no window was made before the service started";
    ASSERT_TRUE(app.tray());
    EXPECT_GT(QGuiApplication::allWindows().size(), before);
    EXPECT_TRUE(app.router().isOpen("onboarding"));
}

TEST_F(TavroAppTest, LaterLaunchShowsNoWindow)
{
    model->setOnboardingDone(true);
    TavroApp app(*model, true);
    app.showLaunchWindows();
    for (const auto& scene : WindowRouter::scenes())
        EXPECT_FALSE(app.router().isOpen(scene.id)) << scene.id.toStdString();
    EXPECT_FALSE(app.tray()->panel()->isVisible());
}

TEST_F(TavroAppTest, WindowsOpenByIdOnceAndAgain)
{
    TavroApp app(*model, false);
    QQuickWindow* main = app.router().open("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->title(), "Tavro");
    EXPECT_EQ(main->size(), QSize(820, 560));
    EXPECT_EQ(app.router().open("main"), main) << "an open window is brought forward";
    QPointer<QQuickWindow> closed = main;
    app.router().dismiss("main");
    EXPECT_FALSE(app.router().isOpen("main"));
    EXPECT_EQ(app.router().window("main"), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull()) << "a closed window is let go";
    QQuickWindow* again = app.router().open("main");
    ASSERT_TRUE(again);
    EXPECT_TRUE(app.router().isOpen("main"));
    EXPECT_EQ(again->size(), QSize(820, 560)) << "made anew, with its own initial state";
    EXPECT_EQ(app.router().open("nowhere"), nullptr);

    // Each window's root view is handed the app's bridge.
    for (const auto& scene : WindowRouter::scenes()) {
        QQuickWindow* window = app.router().open(scene.id);
        auto* content = window->findChild<QObject*>("sceneContent");
        ASSERT_TRUE(content) << scene.id.toStdString();
        auto* view = content->property("item").value<QObject*>();
        ASSERT_TRUE(view) << scene.id.toStdString() << " did not load";
        EXPECT_EQ(view->property("bridge").value<QObject*>(), &app.bridge()) << scene.id.toStdString();
    }

    // The panel's rows open windows through the router.
    app.bridge().triggerMenuRow("settings");
    EXPECT_TRUE(app.router().isOpen("settings"));
    app.bridge().connectPhone();
    EXPECT_TRUE(app.router().isOpen("onboarding"));
}

// A window opened from the popup comes in front of it: the popup closes. The
// panel as a window of its own (no tray) stays.
TEST_F(TavroAppTest, WindowsOpenedFromThePopupCloseIt)
{
    model->setOnboardingDone(true);
    for (bool useTray : {true, false}) {
        TavroApp app(*model, useTray);
        app.showLaunchWindows();
        for (const QString& row : {QStringLiteral("open"), QStringLiteral("settings")}) {
            app.tray()->showPanel();
            ASSERT_TRUE(app.tray()->panel()->isVisible());
            app.bridge().triggerMenuRow(row);
            EXPECT_TRUE(app.router().isOpen(row == "open" ? "main" : "settings")) << row.toStdString();
            EXPECT_EQ(app.tray()->panel()->isVisible(), !useTray) << row.toStdString();
        }
        app.tray()->showPanel();
        app.bridge().connectPhone();
        EXPECT_TRUE(app.router().isOpen("onboarding"));
        EXPECT_EQ(app.tray()->panel()->isVisible(), !useTray);
    }
}

TEST_F(TavroAppTest, ServicesStartOnceThenTheUpdater)
{
    int starts = 0;
    auto env = environment();
    env.startServices = [&](AppModel&) { ++starts; };
    AppModel started(env);
    TavroApp app(started, false);
    app.startServices();
    app.startServices();
    EXPECT_EQ(starts, 1);
    // The check row follows the updater made at start.
    const auto& rows = app.bridge().menuRowsModel()->rows();
    EXPECT_EQ(rows[3].enabled, app.updater().canCheck());
    if (QString(TAVRO_UPDATE_FEED).isEmpty()) {
        EXPECT_FALSE(app.updater().canCheck()) << "built without a feed address";
    }
}

// The panel's Quit and a termination signal take one way out: the loop
// ends and the model ends its services before the process goes.
TEST_F(TavroAppTest, PanelQuitAndSignalsEndTheServices)
{
    const std::pair<const char*, std::function<void(TavroApp&)>> ways[] = {
        {"panel", [](TavroApp& app) { app.bridge().triggerMenuRow("quit"); }},
        {"SIGTERM", [](TavroApp&) { ::raise(SIGTERM); }},
        {"SIGINT", [](TavroApp&) { ::raise(SIGINT); }},
    };
    quitOnTerminationSignals();
    for (const auto& [name, quit] : ways) {
        int stops = 0;
        auto env = environment();
        env.stopServices = [&](AppModel&, std::chrono::steady_clock::time_point) {
            ++stops;
            return true;
        };
        AppModel quitting(env);
        TavroApp app(quitting, false);
        QTimer::singleShot(0, &app, [&app, &quit] { quit(app); });
        EXPECT_EQ(QCoreApplication::exec(), 0) << name;
        EXPECT_EQ(stops, 1) << name;
    }
}

} // namespace
