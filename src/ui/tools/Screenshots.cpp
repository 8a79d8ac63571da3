// Renders every view of the menu-bar panel and the pairing panel with fixture
// models into PNG files, so anyone can see what a user sees:
//   tavro_screenshots <output folder>
// Runs in a throwaway HOME: nothing of the user's is read or written.

#include "ui/AppModelBridge.h"
#include "ui/QmlSetup.h"
#include "ui/Symbols.h"
#include "ui/USBImportCardModel.h"
#include "ui/ViewRenderer.h"
#include "state/AppModel.h"
#include "state/SupportFolder.h"
#include "sync/PairingOffer.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace tavro;

namespace {

const Date kNow = Clock::from_time_t(1'767'261'600); // 2026-01-01 10:00 UTC

class FixtureUSB : public USBImportSource {
public:
    std::vector<USBPhoneState> list;
    std::vector<USBPhoneState> phones() const override { return list; }
    void startImport(const std::string&) override {}
    void stopImport(const std::string&) override {}
};

class IdleSession : public SyncSessionHandle {
public:
    void requestSync() override {}
};

PairedDevice phone(const std::string& id, const std::string& name, std::optional<Date> lastSync)
{
    PairedDevice d;
    d.id = id;
    d.name = name;
    d.model = name;
    d.manufacturer = "Google";
    d.pairedAt = kNow - std::chrono::hours(24 * 30);
    d.lastSync = lastSync;
    d.lastSeen = lastSync;
    return d;
}

struct Scene {
    const char* file;
    const char* qml;
    int width;
    int margin;
    std::function<void(AppModel&, FixtureUSB&)> setUp;
};

void clearState()
{
    std::error_code ec;
    for (const char* f : {"devices.json", "index.json", "history.json"})
        std::filesystem::remove(supportDirectory() / f, ec);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir home;
    for (const char* sub : {"", "/.local/share", "/.config", "/.cache"})
        QDir().mkpath(home.path() + sub);
    setenv("HOME", qPrintable(home.path()), 1);
    setenv("XDG_DATA_HOME", qPrintable(home.path() + "/.local/share"), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home.path() + "/.config"), 1);
    setenv("XDG_CACHE_HOME", qPrintable(home.path() + "/.cache"), 1);

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    registerQmlTypes();

    const auto session = std::make_shared<IdleSession>();
    const std::vector<Scene> scenes = {
        {"menu-no-phone.png", "MenuBarView", 320, 0, [](AppModel&, FixtureUSB&) {}},
        {"menu-syncing.png", "MenuBarView", 320, 0,
         [](AppModel& m, FixtureUSB&) {
             m.didPair(phone("pixel", "Pixel 8", kNow - std::chrono::hours(2)));
             m.sessionStarted("pixel");
             m.setPlan("pixel", 48, 1'284'000'000);
             m.uploadBegan("pixel", "a1", "PXL_20251231_221502123.mp4", 84'200'000, 31'400'000);
             m.uploadBegan("pixel", "b2", "PXL_20251231_221933456.jpg", 3'400'000, 1'100'000);
             m.updateLive("pixel", [](LiveSession& s) {
                 s.doneCount = 17;
                 s.uploads["a1"].bytesPerSecond = 9'800'000;
                 s.uploads["b2"].bytesPerSecond = 2'600'000;
             });
         }},
        {"menu-standby.png", "MenuBarView", 320, 0,
         [session](AppModel& m, FixtureUSB&) {
             m.didPair(phone("pixel", "Pixel 8", std::nullopt));
             m.didPair(phone("galaxy", "Galaxy S24", kNow - std::chrono::hours(50)));
             m.enterStandby("pixel", session);
             m.syncNow("galaxy");
         }},
        {"menu-offline.png", "MenuBarView", 320, 0,
         [](AppModel& m, FixtureUSB&) { m.didPair(phone("pixel", "Pixel 8", kNow - std::chrono::hours(26))); }},
        {"menu-error.png", "MenuBarView", 320, 0,
         [](AppModel& m, FixtureUSB&) {
             m.didPair(phone("pixel", "Pixel 8", kNow - std::chrono::minutes(20)));
             m.setLastError("PXL_20251231_221502123.mp4: The file couldn't be saved because the disk is full. "
                            "Free up some space and sync again.");
         }},
        {"menu-server-error.png", "MenuBarView", 320, 0,
         [](AppModel& m, FixtureUSB&) {
             m.didPair(phone("pixel", "Pixel 8", kNow - std::chrono::minutes(20)));
             m.setServerError("The sync service stopped: Address already in use");
         }},
        {"menu-usb.png", "MenuBarView", 320, 0,
         [](AppModel&, FixtureUSB& usb) {
             USBPhoneState a;
             a.id = "usb-1";
             a.name = "Pixel 7a";
             a.ready = true;
             a.total = 2841;
             a.newCount = 312;
             a.newBytes = 1'930'000'000;
             a.importing = true;
             a.done = 87;
             a.imported = 85;
             a.runCount = 312;
             a.bytesPerSecond = 24'500'000;
             a.current = "PXL_20251224_183005871.jpg";
             USBPhoneState b;
             b.id = "usb-2";
             b.name = "Galaxy A54";
             b.ready = true;
             b.total = 5120;
             b.newCount = 1234;
             b.newBytes = 6'400'000'000;
             b.message = "Imported 12 photos and 3 videos.";
             usb.list = {a, b};
         }},
        {"pairing.png", "PairingPanel", 0, 32,
         [](AppModel& m, FixtureUSB&) { m.setServerPort(47813); }},
        {"pairing-server-error.png", "PairingPanel", 0, 32,
         [](AppModel& m, FixtureUSB&) { m.setServerError("The sync service couldn't start: Permission denied"); }},
    };

    int failures = 0;
    {
        // Every symbol of the app's own set, for a look at the drawings.
        const QStringList names = symbolNames();
        const int cell = 120, columns = 6;
        QImage sheet(columns * cell, ((names.size() + columns - 1) / columns) * cell, QImage::Format_RGB32);
        sheet.fill(QColor("#f4f4f6"));
        QPainter p(&sheet);
        QFont font = p.font();
        font.setPixelSize(10);
        p.setFont(font);
        for (int i = 0; i < names.size(); ++i) {
            const QPoint at((i % columns) * cell, (i / columns) * cell);
            p.drawImage(at + QPoint(36, 20), renderSymbol(names[i], QColor("#1d1d1f"), 48));
            p.drawText(QRect(at + QPoint(0, 80), QSize(cell, 30)), Qt::AlignHCenter | Qt::TextWrapAnywhere, names[i]);
        }
        p.end();
        const QString path = out + "/symbols.png";
        if (sheet.save(path))
            std::printf("%s\n", qPrintable(path));
        else
            ++failures;
    }
    for (const auto& scene : scenes) {
        clearState();
        AppModel::Environment env;
        env.now = [] { return kNow; };
        env.makeOffer = [](const MacIdentity& identity, std::uint16_t port, Date now) {
            return PairingOffer::make(identity, port, now);
        };
        AppModel model(env);
        FixtureUSB usb;
        scene.setUp(model, usb);
        AppModelBridge bridge(model, {});
        bridge.setUSBSource(&usb);
        QQmlEngine engine;
        prepareEngine(engine);
        QString error;
        // Shown as in a window, so the pairing panel makes its offer.
        const QImage image = renderView(engine, viewUrl(scene.qml), scene.width, {{"bridge", QVariant::fromValue(&bridge)}}, scene.margin, &error);
        const QString path = out + "/" + scene.file;
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "%s: %s\n", scene.file, qPrintable(error));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return failures == 0 ? 0 : 1;
}
