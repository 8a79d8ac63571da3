// Opening the windows that list every paired phone, with that many phones:
// the main window (its Overview shows a card per phone, its sidebar a row per
// phone) and Settings on the Devices tab (a section per phone). Each figure
// is the time from asking the window to open to its first frame drawn, and
// the memory the open window holds. Drawn offscreen with the software
// renderer, as the app draws where there is no GPU.

#include "../tests/support/TestDisk.h"
#include "BenchSupport.h"
#include "state/AppModel.h"
#include "state/SupportFolder.h"
#include "ui/shell/WindowRouter.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/QmlSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <memory>

using namespace tavro;

namespace {

struct Opened {
    double ms = 0;
    double megabytes = 0;
};

// Opens the window (on the tab, where it has tabs) and draws it once; it
// stays open, so the next window's memory is its own.
Opened open(WindowRouter& router, const QString& id, int tab = -1)
{
    QCoreApplication::processEvents();
    const double before = bench::residentMegabytes();
    QElapsedTimer clock;
    clock.start();
    QQuickWindow* w = router.open(id);
    if (!w) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(id));
        std::exit(1);
    }
    if (tab >= 0) {
        QObject* content = w->findChild<QObject*>("sceneContent");
        auto* view = content ? content->property("item").value<QQuickItem*>() : nullptr;
        if (view)
            view->setProperty("currentTab", tab);
    }
    QCoreApplication::processEvents();
    w->grabWindow();
    Opened o{static_cast<double>(clock.nsecsElapsed()) / 1e6, 0};
    o.megabytes = bench::residentMegabytes() - before;
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const auto home = bench::makeHome("windows");
    QApplication app(argc, argv);
    registerQmlTypes();

    bool warm = true;
    // The first round warms what a running app has at hand (fonts, images,
    // the views' types) and is not shown.
    for (int count : {1, 1, 5000}) {
        bench::writeDevicesFile(SupportFolders(test::testDisk()).supportDirectory(), count);
        AppModel::Environment env;
        env.startServices = nullptr;
        AppModel model(env);
        AppModelBridge::Environment bridgeEnv;
        bridgeEnv.makeRefreshTimer = makeQtTimer;
        AppModelBridge bridge(model, std::move(bridgeEnv));
        QQmlEngine engine;
        prepareEngine(engine);
        WindowRouter router(engine, bridge);
        const Opened main = open(router, "main");
        const Opened devices = open(router, "settings", 2);
        router.dismiss("main");
        router.dismiss("settings");
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (warm) {
            warm = false;
            continue;
        }
        const std::string n = std::to_string(count);
        std::printf("open_main_window_%s_devices: %.0f ms\n", n.c_str(), main.ms);
        std::printf("open_main_window_memory_%s_devices: %.0f MB\n", n.c_str(), main.megabytes);
        std::printf("open_settings_devices_%s_devices: %.0f ms\n", n.c_str(), devices.ms);
        std::printf("open_settings_devices_memory_%s_devices: %.0f MB\n", n.c_str(), devices.megabytes);
        std::fflush(stdout);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
