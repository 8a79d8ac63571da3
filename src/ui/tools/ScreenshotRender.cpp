// One scene drawn on a model of its own, for the pictures and for the tests
// that look at what the pictures show.

#include "ScreenshotScene.h"
#include "state/SupportFolder.h"
#include "sync/PairingOfferMaker.h"
#include "ui/shell/WindowRouter.h"
#include "ui/views/Appearance.h"
#include "ui/views/QmlSetup.h"
#include "ui/views/ViewRenderer.h"

#include <QQmlEngine>

#include <filesystem>

namespace tavro::shots {
namespace {

void clearState()
{
    std::error_code ec;
    for (const char* f : {"devices.json", "index.json", "history.json"})
        std::filesystem::remove(supportFolderPath() / f, ec);
}

} // namespace

QSize minimumWindowSize(const char* id)
{
    for (const auto& scene : WindowRouter::scenes())
        if (scene.id == QLatin1String(id))
            return scene.minimumSize;
    return {};
}

std::vector<Scene> allScenes()
{
    std::vector<Scene> scenes;
    for (auto&& list : {panelScenes(), mainWindowScenes(), onboardingScenes(), settingsScenes()})
        scenes.insert(scenes.end(), list.begin(), list.end());
    return scenes;
}

QImage renderScene(const Scene& scene, bool dark, QString* error, const std::function<void(QQuickItem&)>& inspect)
{
    clearState();
    AppModel::Environment env;
    env.now = [] { return kNow; };
    env.makeOffer = [](const MacIdentity& identity, std::uint16_t port, Date now) {
        return PairingOfferMaker::make(identity, port, now);
    };
    AppModel model(env);
    FixtureUSB usb;
    AppModelBridge bridge(model, {});
    bridge.setUSBSource(&usb);
    SceneContext context{model, usb, bridge, {}, {}, {}};
    scene.setUp(context);
    context.properties.insert(QStringLiteral("bridge"), QVariant::fromValue(&bridge));

    QQmlEngine engine;
    prepareEngine(engine);
    Appearance::of(engine).setDark(dark);
    // Shown as in a window, so the pairing panel makes its offer.
    return renderView(engine, viewUrl(QString::fromLatin1(scene.view)), scene.width, context.properties, scene.margin,
                      error, context.shown, scene.height, inspect);
}

} // namespace tavro::shots
