#pragma once
// One picture of tavro_screenshots, and the fixtures the pictures share.
// Each window has its own file of scenes (ScreenshotsPanel.cpp,
// ScreenshotsMain.cpp, ScreenshotsOnboarding.cpp, ScreenshotsSettings.cpp);
// Screenshots.cpp renders every scene twice, light and dark. The scenes are
// a library of their own: tests look at every view as the pictures show it.

#include "state/AppModel.h"
#include "ui/panel/USBImportCardModel.h"
#include "ui/views/AppModelBridge.h"

#include <QImage>
#include <QQuickItem>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::shots {

inline const Date kNow = Clock::from_time_t(1'767'261'600); // 2026-01-01 10:00 UTC

// Phones attached by USB, as a scene lists them.
class FixtureUSB : public USBImportSource {
public:
    std::vector<USBPhoneState> list;
    std::vector<USBPhoneState> phones() const override { return list; }
    void startImport(const std::string&) override {}
    void stopImport(const std::string&) override {}
};

// A phone on standby that ignores requests.
class IdleSession : public SyncSessionHandle {
public:
    void requestSync() override {}
};

// A paired phone, paired a month before kNow.
inline PairedDevice phone(const std::string& id, const std::string& name, std::optional<Date> lastSync)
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

// What a scene's setUp may change before its picture: a fresh model (its clock
// stands at kNow), the USB phones, the bridge the view is handed.
struct SceneContext {
    AppModel& model;
    FixtureUSB& usb;
    AppModelBridge& bridge;
    // Initial properties of the view besides "bridge".
    QVariantMap properties;
    // Whatever the scene makes that has to live until the picture is taken.
    std::vector<std::shared_ptr<void>> keep;
    // Called with the view once it is laid out, before the picture: to open a
    // row or a sheet as a user would.
    std::function<void(QQuickItem&)> shown;
};

struct Scene {
    const char* file; // "menu-syncing.png"; the dark picture is "menu-syncing-dark.png"
    const char* view; // the view's type in the module: "MenuBarView"
    int width;        // 0: the view's own width
    int margin;       // room around the view
    std::function<void(SceneContext&)> setUp;
    int height = 0; // the window's height; 0: the view's own height
};

// The smallest size of the app's window with that id.
QSize minimumWindowSize(const char* id);

std::vector<Scene> panelScenes();
std::vector<Scene> mainWindowScenes();
std::vector<Scene> onboardingScenes();
std::vector<Scene> settingsScenes();
// All of the above.
std::vector<Scene> allScenes();

// The scene in one scheme, on a model of its own (its clock at kNow) in the
// current HOME, whose state files it replaces. A null image when the view
// does not load, with the reason in error. inspect, when given, gets the view
// as it was drawn for the picture (after the scene's own shown).
QImage renderScene(const Scene& scene, bool dark, QString* error = nullptr,
                   const std::function<void(QQuickItem&)>& inspect = {});

// A phone on USB with 312 new of its 2,841 files, not importing.
inline USBPhoneState usbPhone()
{
    USBPhoneState a;
    a.id = "usb-1";
    a.name = "Pixel 7a";
    a.ready = true;
    a.total = 2841;
    a.newCount = 312;
    a.newBytes = 1'930'000'000;
    return a;
}

} // namespace tavro::shots
