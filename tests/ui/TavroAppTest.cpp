// The application: windows at launch, windows by id, the start-up order.

#include "UiFixture.h"
#include "BuildInfo.h"
#include "platform/QuitSignals.h"
#include "ui/AppModelBridge.h"
#include "ui/StatusTray.h"
#include "ui/TavroApp.h"
#include "ui/Updater.h"
#include "ui/WindowRouter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>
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
    EXPECT_EQ(app.router().window("onboarding")->title(), "Welcome to Tavro");
    EXPECT_FALSE(app.router().isOpen("main"));
    // No tray here: the panel is a window of its own.
    ASSERT_TRUE(app.tray().panel());
    EXPECT_TRUE(app.tray().panel()->isVisible());
}

TEST_F(TavroAppTest, LaterLaunchShowsNoWindow)
{
    model->setOnboardingDone(true);
    TavroApp app(*model, true);
    app.showLaunchWindows();
    for (const auto& scene : WindowRouter::scenes())
        EXPECT_FALSE(app.router().isOpen(scene.id)) << scene.id.toStdString();
    EXPECT_FALSE(app.tray().panel()->isVisible());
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
    const auto rows = app.bridge().menuRows();
    EXPECT_EQ(rows[3].toMap().value("enabled").toBool(), Updater::shared().canCheck());
    if (QString(TAVRO_UPDATE_FEED).isEmpty()) {
        EXPECT_FALSE(Updater::shared().canCheck()) << "built without a feed address";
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
