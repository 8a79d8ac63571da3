// The pictures of the main window: each page, the empty pages, the removed
// phone, the removal question and the pairing sheet, at the window's default
// size, and the busiest of them again at its smallest.

#include "ScreenshotScene.h"
#include "ui/main/MainWindowPresenter.h"
#include "ui/models/HistoryModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <string_view>
#include <utility>

namespace tavro::shots {
namespace {

using namespace std::chrono_literals;

// Builds the main window's scenes as data: each entry names a picture and a view and carries a
// setUp that fills a fresh model through the helpers here. What needs a laid-out view, such as
// choosing a page, scrolling or opening a dialog, goes into the context's shown callback, which
// runs later, just before the picture. The helpers share the ids "pixel" and "galaxy", so pairTwo
// comes first in every scene that uses them. The list of default-size scenes is then searched by
// file name to derive the smallest-size ones. This width matches the main window's 820 in
// WindowRouter::scenes().
constexpr int kWidth = 820;

// Lets animations run their course.
void settle()
{
    // A nested loop keeps timers and animation frames running, which a plain sleep would not. The
    // timer ends it after 400 ms, so an animation longer than that would be caught midway.
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
}

// Scrolls the named scroll view to its end, as a user would.
void scrollToEnd(QQuickItem& view, const char* name)
{
    auto* scroll = view.findChild<QQuickItem*>(QString::fromLatin1(name));
    // A scroll view is only a frame: the item that really scrolls is its contentItem. If either is
    // missing the view stays unscrolled and the picture is still taken.
    auto* flickable = scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!flickable)
        return;
    // Lets a page chosen just before this call be built and laid out, or contentHeight would be
    // read too early.
    QCoreApplication::processEvents();
    // The furthest offset is the content's height less the visible height: 900 in a view of 560
    // gives 340. Content of 400 gives -160, which the next line raises to 0 so that short pages
    // stay at the top.
    const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
    flickable->setProperty("contentY", std::max<qreal>(end, 0));
}

// Null when the view holds no presenter, so callers test the result before using it.
MainWindowPresenter* presenter(QQuickItem& view) { return view.findChild<MainWindowPresenter*>(); }

// Goes to a page as a click in the sidebar would.
std::function<void(QQuickItem&)> select(const QString& key)
{
    // The key is captured by value because the function usually runs long after select has
    // returned. Scenes with further steps call it on the spot instead, as select(key)(view).
    return [key](QQuickItem& view) {
        if (auto* p = presenter(view))
            p->select(key);
    };
}

void pairTwo(AppModel& m)
{
    PairedDevice pixel = phone("pixel", "Pixel 8", kNow - 2h);
    pixel.photos = 4182;
    pixel.videos = 236;
    pixel.bytes = 38'600'000'000;
    pixel.lastAddress = "192.168.1.42";
    m.didPair(pixel);
    // phone() fills in "Google" and repeats the name as the model, so a phone of another make has
    // to replace both.
    PairedDevice galaxy = phone("galaxy", "Galaxy S24", kNow - 26h);
    galaxy.manufacturer = "Samsung";
    galaxy.model = "SM-S921B";
    galaxy.photos = 1207;
    galaxy.videos = 58;
    galaxy.bytes = 9'400'000'000;
    m.didPair(galaxy);
}

// The Pixel in the middle of a sync of 48 files.
void pixelSyncing(AppModel& m)
{
    m.sessionStarted("pixel");
    m.setPlan("pixel", 48, 1'284'000'000);
    const char* done[] = {"PXL_20251231_190412008.jpg", "PXL_20251231_190415337.jpg", "PXL_20251231_201102551.mp4",
                          "PXL_20251231_203344120.jpg", "PXL_20251231_210010009.jpg"};
    int i = 0;
    for (const char* name : done) {
        // The hash ties uploadBegan to its uploadFinished, so each file needs its own: "d0" to
        // "d4" here.
        const std::string hash = "d" + std::to_string(i++);
        m.uploadBegan("pixel", hash, name, 3'000'000, 0);
        // i has already moved on when it is compared, so i == 2 is the second file, "d1": that one
        // counts as a duplicate and the other four as done.
        m.uploadFinished("pixel", hash, name, 3'000'000,
                         i == 2 ? LiveSession::Item::State::duplicate() : LiveSession::Item::State::done());
    }
    m.uploadBegan("pixel", "a1", "PXL_20251231_221502123.mp4", 84'200'000, 31'400'000);
    m.uploadBegan("pixel", "b2", "PXL_20251231_221933456.jpg", 3'400'000, 1'100'000);
    // Only five files were really finished above. The count is set to 17 of the planned 48 to show
    // a sync well under way, and the rates are set by hand because no bytes flow. The keys must be
    // the hashes of the two uploads just begun.
    m.updateLive("pixel", [](LiveSession& s) {
        s.doneCount = 17;
        s.uploads["a1"].bytesPerSecond = 9'800'000;
        s.uploads["b2"].bytesPerSecond = 2'600'000;
    });
}

void galaxySending(AppModel& m)
{
    m.sessionStarted("galaxy");
    // Six files are planned but only three begun, one for each outcome: done, failed and still
    // under way.
    m.setPlan("galaxy", 6, 40'000'000);
    m.uploadBegan("galaxy", "g1", "20251231_181500.jpg", 5'100'000, 5'100'000);
    m.uploadFinished("galaxy", "g1", "20251231_181500.jpg", 5'100'000, LiveSession::Item::State::done());
    m.uploadBegan("galaxy", "g2", "20251231_182233.jpg", 4'800'000, 0);
    m.uploadFinished("galaxy", "g2", "20251231_182233.jpg", 4'800'000,
                     LiveSession::Item::State::failed("The file couldn't be saved because the disk is full."));
    m.uploadBegan("galaxy", "g3", "20251231_183010.mp4", 22'000'000, 13'900'000);
}

// Syncs over four days, with the files of the newest one in the index.
void history(AppModel& m)
{
    struct Sync {
        std::chrono::seconds ago;
        std::chrono::seconds took;
        const char* phone;
        const char* name;
        std::int64_t photos, videos, bytes;
        const char* via;
    };
    // Oldest first, each as a distance back from kNow. A duration of 0s or a null via leaves that
    // field of the entry unset, so the page is also seen with entries that lack them; 3723s is a
    // sync of over an hour (1:02:03).
    const Sync syncs[] = {
        {49h + 20min, 96s, "galaxy", "Galaxy S24", 212, 9, 1'480'000'000, "Wi-Fi"},
        {27h + 5min, 0s, "galaxy", "Galaxy S24", 31, 0, 96'000'000, "USB"},
        {26h, 41s, "pixel", "Pixel 8", 18, 1, 142'000'000, "Wi-Fi"},
        {5h + 12min, 12s, "pixel", "Pixel 8", 6, 0, 21'000'000, nullptr},
        {2h, 3723s, "pixel", "Pixel 8", 46, 2, 1'284'000'000, "Wi-Fi"},
    };
    for (const auto& s : syncs) {
        HistoryEntry e;
        // The id is the distance in seconds, "SYNC-7200" for the newest, so two syncs must not
        // share the same ago.
        e.id = "SYNC-" + std::to_string(s.ago.count());
        e.date = kNow - s.ago;
        e.deviceID = s.phone;
        e.deviceName = s.name;
        e.photos = s.photos;
        e.videos = s.videos;
        e.bytes = s.bytes;
        // The date is the end of the sync, and the start is counted back from it: 08:00:00 less
        // 3723s is 06:57:57.
        if (s.took.count() > 0)
            e.startedAt = e.date - s.took;
        if (s.via)
            e.via = s.via;
        m.addHistory(e);
    }
    const char* names[] = {"PXL_20260101_075822904.jpg", "PXL_20260101_075831017.jpg", "PXL_20260101_080114652.mp4",
                           "PXL_20260101_080301388.jpg", "PXL_20260101_081205774.jpg", "PXL_20260101_082940126.jpg",
                           "PXL_20260101_083055801.mp4"};
    int i = 0;
    for (const char* name : names) {
        ReceivedAsset a;
        // 63 letters and one digit make 64 characters, which holds for up to ten names.
        a.hash = std::string(63, 'a') + std::to_string(i);
        a.name = name;
        a.kind = std::string(name).ends_with(".mp4") ? AssetKind::video : AssetKind::photo;
        a.size = a.kind == AssetKind::video ? 84'000'000 + i * 1'000'000 : 3'100'000 + i * 200'000;
        a.deviceID = "pixel";
        // Ten minutes apart going back from 08:00, so the seventh file lands at 07:00, still
        // inside the newest sync, which began at 06:57:57. An eighth would fall before it.
        a.receivedAt = kNow - 2h - std::chrono::minutes(10 * i);
        // The second and fifth files (i = 1 and 4) get no path, so the list holds files with and
        // without a known place on disk.
        if (i % 3 != 1)
            a.filePath = "/home/user/Pictures/Pixel 8/2026/01/" + std::string(name);
        m.record(a);
        ++i;
    }
}

// The scene again in the window at its smallest; file names the picture.
Scene atMinimum(const std::vector<Scene>& scenes, const char* of, const char* file)
{
    // Compared as text through string_view, since two const char* would compare addresses.
    for (const Scene& s : scenes)
        if (std::string_view(s.file) == of) {
            // The copy keeps the view, margin and setUp, so both sizes show the same state. file
            // is kept as a bare pointer and has to outlive the scene, as a literal does.
            Scene small = s;
            small.file = file;
            small.width = minimumWindowSize("main").width();
            small.height = minimumWindowSize("main").height();
            return small;
        }
    // A name not in the list still yields a scene: an empty main window at the view's own size,
    // saved under the new name.
    return {file, "MainWindow", 0, 0, [](SceneContext&) {}};
}

std::vector<Scene> defaultSizeScenes()
{
    // Captured by value in the standby scene, so the session outlives this function and serves
    // every rendering of that scene.
    const auto session = std::make_shared<IdleSession>();
    return {
        {"main-overview-no-phone.png", "MainWindow", kWidth, 0, [](SceneContext&) {}},
        {"main-overview.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             pixelSyncing(c.model);
             c.usb.list = {usbPhone()};
             // The bridge was given the USB source before setUp ran, while its list was still
             // empty; the signal announces the phone added since.
             emit c.usb.phonesChanged();
         }},
        {"main-overview-end.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             pixelSyncing(c.model);
             c.usb.list = {usbPhone()};
             emit c.usb.phonesChanged();
             c.shown = [](QQuickItem& view) { scrollToEnd(view, "overviewScroll"); };
         }},
        {"main-history.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             history(c.model);
             c.shown = select(MainWindowPresenter::kHistory);
         }},
        {"main-history-open.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             history(c.model);
             c.shown = [](QQuickItem& view) {
                 select(MainWindowPresenter::kHistory)(view);
                 // Gives the History page a chance to be made before its model is looked up;
                 // without a model no row opens.
                 QCoreApplication::processEvents();
                 if (auto* h = view.findChild<HistoryModel*>())
                     h->setExpanded(0, true);
                 settle(); // the chevron turns
             };
         }},
        {"main-history-empty.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             c.shown = select(MainWindowPresenter::kHistory);
         }},
        {"main-queue.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             pixelSyncing(c.model);
             galaxySending(c.model);
             c.shown = select(MainWindowPresenter::kQueue);
         }},
        {"main-queue-empty.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             c.shown = select(MainWindowPresenter::kQueue);
         }},
        {"main-device.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             history(c.model);
             pixelSyncing(c.model);
             c.shown = select(MainWindowPresenter::deviceKey("pixel"));
         }},
        {"main-device-end.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             history(c.model);
             pixelSyncing(c.model);
             c.shown = [](QQuickItem& view) {
                 select(MainWindowPresenter::deviceKey("pixel"))(view);
                 // No processEvents is needed between the two calls, since scrollToEnd starts with
                 // one.
                 scrollToEnd(view, "deviceScroll");
             };
         }},
        {"main-device-standby.png", "MainWindow", kWidth, 0,
         [session](SceneContext& c) {
             pairTwo(c.model);
             history(c.model);
             c.model.enterStandby("galaxy", session);
             c.shown = select(MainWindowPresenter::deviceKey("galaxy"));
         }},
        {"main-device-remove.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             c.shown = [](QQuickItem& view) {
                 select(MainWindowPresenter::deviceKey("galaxy"))(view);
                 QCoreApplication::processEvents();
                 // The dialog is known only by its object name and opened by method name, as its
                 // type is not known here. Nothing is confirmed, so the phone stays paired.
                 if (QObject* dialog = view.findChild<QObject*>(QStringLiteral("removeConfirmation")))
                     QMetaObject::invokeMethod(dialog, "open");
             };
         }},
        {"main-device-removed.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             // Binds to the model itself, not to the context. The phone is removed only after its
             // page is open, which shows the page losing its phone; removed in setUp, there would
             // be no such page to choose.
             c.shown = [&model = c.model](QQuickItem& view) {
                 select(MainWindowPresenter::deviceKey("galaxy"))(view);
                 QCoreApplication::processEvents();
                 model.removeDevice("galaxy");
             };
         }},
        {"main-pairing.png", "MainWindow", kWidth, 0,
         [](SceneContext& c) {
             pairTwo(c.model);
             // A pairing offer is made with a port, so one is set before the sheet opens.
             c.model.setServerPort(47813);
             c.shown = [](QQuickItem& view) {
                 if (auto* p = presenter(view))
                     p->setShowingPairing(true);
             };
         }},
    };
}

} // namespace

std::vector<Scene> mainWindowScenes()
{
    std::vector<Scene> scenes = defaultSizeScenes();
    // Each first name must be the file of a scene already in the list. atMinimum returns a
    // finished copy before push_back runs, so the list may grow while it is also the one searched.
    for (auto [of, file] : {std::pair{"main-overview.png", "main-overview-min.png"},
                            {"main-overview-end.png", "main-overview-end-min.png"},
                            {"main-queue.png", "main-queue-min.png"},
                            {"main-history-open.png", "main-history-open-min.png"},
                            {"main-device.png", "main-device-min.png"},
                            {"main-device-end.png", "main-device-end-min.png"},
                            {"main-pairing.png", "main-pairing-min.png"}})
        scenes.push_back(atMinimum(scenes, of, file));
    return scenes;
}

} // namespace tavro::shots
