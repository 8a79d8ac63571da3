// The main thread's cost of a fast sync while the views are open: 2,000
// small files from 4 phones, each file one hop to the main thread carrying
// its 5 model changes (begin, received, speed, finish, index entry), so
// 10,000 live updates. The views are loaded offscreen and drawn with the
// software renderer: the main window on the Overview, a second one on the
// Transfer Queue, a third on a phone's page, and the menu-bar panel.
//
// Each round runs once with the redraws paced (RefreshThrottle with Qt's
// timers, as the app runs) and once unpaced (every change redraws), on a
// fresh model; "burst" posts the hops as fast as a thread can, "spread" at
// 2,000 files a second. The model alone, without views, is the floor; the
// paced views loaded but in hidden windows tell the presenters' and
// bindings' share from the drawing's.

#include "BenchSupport.h"
#include "state/AppModel.h"
#include "ui/main/MainWindowPresenter.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/QmlSetup.h"

#include <QApplication>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

constexpr int kPhones = 4;
constexpr int kFiles = 2000;
constexpr int kChangesPerFile = 5;
constexpr int kRounds = 3;

double threadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string phone(int p) { return "phone" + std::to_string(p); }

// One file's hop: what the session tells the model about it.
void fileHop(AppModel& model, int i)
{
    const std::string id = phone(i % kPhones);
    char hash[65];
    std::snprintf(hash, sizeof hash, "%064d", i);
    const std::string name = "IMG_" + std::to_string(i) + ".jpg";
    constexpr std::int64_t size = 30'000;
    model.uploadBegan(id, hash, name, size, 0);
    model.updateLive(id, [&](LiveSession& s) {
        if (auto u = s.uploads.find(hash); u != s.uploads.end())
            u->second.received = size;
    });
    model.updateLive(id, [&](LiveSession& s) {
        if (auto u = s.uploads.find(hash); u != s.uploads.end())
            u->second.bytesPerSecond = 40e6;
    });
    model.uploadFinished(id, hash, name, size, LiveSession::Item::State::done());
    ReceivedAsset a;
    a.hash = hash;
    a.size = size;
    a.name = name;
    a.deviceID = id;
    a.receivedAt = model.now();
    model.record(a);
}

struct Views {
    std::unique_ptr<QQmlEngine> engine;
    std::vector<std::unique_ptr<QQuickItem>> items;
    std::vector<std::unique_ptr<QQuickWindow>> windows;

    bool shown = true;
    int frames = 0;

    QQuickItem* load(AppModelBridge& bridge, const char* view, QSize size)
    {
        QQmlComponent component(engine.get(), viewUrl(QString::fromLatin1(view)));
        auto* item = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"bridge", QVariant::fromValue(&bridge)}}));
        if (!item) {
            std::fprintf(stderr, "%s: %s\n", view, qPrintable(component.errorString()));
            std::exit(1);
        }
        auto window = std::make_unique<QQuickWindow>();
        window->resize(size);
        item->setParentItem(window->contentItem());
        item->setSize(size);
        if (shown)
            window->show();
        QObject::connect(
            window.get(), &QQuickWindow::afterRendering, window.get(), [this] { ++frames; }, Qt::DirectConnection);
        items.emplace_back(item);
        windows.push_back(std::move(window));
        return item;
    }
    ~Views()
    {
        for (auto& i : items)
            i->setParentItem(nullptr);
        items.clear();
        windows.clear();
    }
};

struct Cost {
    double cpuMs = 0;  // the main thread's CPU time
    double wallMs = 0; // from the first hop to the end of the redraws after the last
    double framesPerWindowPerSecond = 0;
};

// The 2,000 hops and the redraws after them.
enum class Shown { none, hidden, drawn };

Cost runRound(Shown shown, bool paced, bool spread)
{
    const auto home = bench::makeHome("views");
    AppModel::Environment env;
    env.startServices = nullptr;
    auto model = std::make_unique<AppModel>(env);
    for (int p = 0; p < kPhones; ++p) {
        PairedDevice d;
        d.id = phone(p);
        d.name = "Phone " + std::to_string(p);
        d.model = "Pixel 8";
        model->didPair(d);
        model->sessionStarted(d.id);
        model->setPlan(d.id, kFiles / kPhones, kFiles / kPhones * 30'000);
    }

    AppModelBridge::Environment bridgeEnv;
    if (paced)
        bridgeEnv.makeRefreshTimer = makeQtTimer;
    std::unique_ptr<AppModelBridge> bridge;
    auto views = std::make_unique<Views>();
    if (shown != Shown::none) {
        views->shown = shown == Shown::drawn;
        bridge = std::make_unique<AppModelBridge>(*model, std::move(bridgeEnv));
        views->engine = std::make_unique<QQmlEngine>();
        prepareEngine(*views->engine);
        views->load(*bridge, "MainWindow", {820, 560});
        auto* queue = views->load(*bridge, "MainWindow", {820, 560});
        queue->findChild<MainWindowPresenter*>()->select(MainWindowPresenter::kQueue);
        auto* device = views->load(*bridge, "MainWindow", {820, 900});
        device->findChild<MainWindowPresenter*>()->select(MainWindowPresenter::deviceKey("phone0"));
        views->load(*bridge, "MenuBarView", {320, 600});
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            for (auto& w : views->windows)
                w->grabWindow();
        }
    }

    QEventLoop loop;
    int handled = 0;
    views->frames = 0;
    const double start = threadCpuMs();
    const auto startWall = std::chrono::steady_clock::now();
    std::thread sessions([&] {
        for (int i = 0; i < kFiles; ++i) {
            QMetaObject::invokeMethod(
                model.get(),
                [&, i] {
                    fileHop(*model, i);
                    // Then the trailing redraws and the frames they ask for.
                    if (++handled == kFiles)
                        QTimer::singleShot(300ms, &loop, &QEventLoop::quit);
                },
                Qt::QueuedConnection);
            if (spread)
                std::this_thread::sleep_for(500us);
        }
    });
    loop.exec();
    sessions.join();
    Cost cost{threadCpuMs() - start,
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startWall).count()};
    if (!views->windows.empty())
        cost.framesPerWindowPerSecond =
            views->frames / static_cast<double>(views->windows.size()) / (cost.wallMs / 1000);

    views.reset();
    bridge.reset();
    model.reset();
    std::filesystem::remove_all(home);
    return cost;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Runs {
    std::vector<double> cpu, share, frames;
    void add(Cost c)
    {
        cpu.push_back(c.cpuMs);
        share.push_back(c.cpuMs / c.wallMs * 100);
        frames.push_back(c.framesPerWindowPerSecond);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    registerQmlTypes();

    const int updates = kFiles * kChangesPerFile;
    std::printf("view_updates_updates: %d updates\n", updates);
    for (bool spread : {false, true}) {
        const char* mode = spread ? "spread" : "burst";
        Runs floor, unpaced, paced, hidden;
        for (int r = 0; r < kRounds; ++r) {
            floor.add(runRound(Shown::none, false, spread));
            unpaced.add(runRound(Shown::drawn, false, spread));
            paced.add(runRound(Shown::drawn, true, spread));
            hidden.add(runRound(Shown::hidden, true, spread));
        }
        const double f = median(floor.cpu), u = median(unpaced.cpu), p = median(paced.cpu);
        std::printf("view_updates_%s_model_only_main_cpu: %.1f ms\n", mode, f);
        std::printf("view_updates_%s_paced_undrawn_main_cpu: %.1f ms\n", mode, median(hidden.cpu));
        std::printf("view_updates_%s_unpaced_main_cpu: %.1f ms\n", mode, u);
        std::printf("view_updates_%s_paced_main_cpu: %.1f ms\n", mode, p);
        std::printf("view_updates_%s_unpaced_per_update: %.1f us\n", mode, u * 1000 / updates);
        std::printf("view_updates_%s_paced_per_update: %.1f us\n", mode, p * 1000 / updates);
        if (spread) {
            std::printf("view_updates_spread_unpaced_main_busy: %.0f %%\n", median(unpaced.share));
            std::printf("view_updates_spread_paced_main_busy: %.0f %%\n", median(paced.share));
            // Counting the turning status badge's frames too.
            std::printf("view_updates_spread_unpaced_frames: %.1f per window per s\n", median(unpaced.frames));
            std::printf("view_updates_spread_paced_frames: %.1f per window per s\n", median(paced.frames));
        }
        std::printf("view_updates_%s_unpaced_over_paced: %.2f x\n", mode, u / std::max(p, 0.001));
    }
    return 0;
}
