// The pictures of the settings window: each tab, the General tab as the
// build ships (no update feed) and with a feed, the bandwidth help, the
// Import tab with each destination and with our own folder chooser open,
// the Devices tab with no phone and with two, the reset dialog. The window's
// default size is its smallest.

#include "ScreenshotScene.h"

#include "BuildInfo.h"
#include "platform/UserDefaults.h"
#include "state/ImportSettings.h"
#include "ui/shell/Updater.h"

#include <QQuickItem>
#include <QString>
#include <QUrl>

#include <filesystem>

namespace tavro::shots {
namespace {

// The window's smallest size is its default: the pictures show it.
int width() { return minimumWindowSize("settings").width(); }

// The updater as this build makes it, or with a feed.
void useUpdater(SceneContext& c, const QUrl& feed)
{
    auto updater = std::make_shared<Updater>(Updater::Config{
        feed, QStringLiteral(TAVRO_VERSION), QStringLiteral(TAVRO_BUILD_NUMBER), {}, c.model.sharedDefaults()});
    c.bridge.setUpdater(updater.get());
    c.keep.push_back(updater);
}

// The Import tab with the destination stored as raw.
Scene importScene(const char* file, const char* raw)
{
    return {file, "SettingsView", width(), 0, [raw](SceneContext& c) {
                auto& defaults = c.model.defaults();
                defaults.setValue(SettingsKey::destination, QString::fromLatin1(raw));
                defaults.setValue(SettingsKey::albumMode, QStringLiteral("single"));
                defaults.setValue(SettingsKey::albumName, QStringLiteral("Android Camera"));
                c.properties.insert("currentTab", 1);
            }};
}

void pairTwoPhones(AppModel& m)
{
    auto pixel = phone("pixel", "Ana's Pixel 8", kNow - std::chrono::minutes(40));
    pixel.model = "Pixel 8";
    pixel.photos = 2418;
    pixel.videos = 96;
    auto galaxy = phone("galaxy", "Galaxy S24", std::nullopt);
    galaxy.model = "SM-S921B";
    galaxy.manufacturer = "samsung";
    m.didPair(pixel);
    m.didPair(galaxy);
}

// An index of that many files.
void fillIndex(AppModel& m, int count)
{
    for (int i = 0; i < count; ++i) {
        ReceivedAsset a;
        a.hash = QString::number(i).rightJustified(64, '0').toStdString();
        a.name = "IMG_" + std::to_string(i) + ".jpg";
        m.record(a);
    }
}

} // namespace

std::vector<Scene> settingsScenes()
{
    std::vector<Scene> scenes{
        {"settings-general.png", "SettingsView", width(), 0,
         [](SceneContext& c) {
             c.model.setServerPort(47813);
             useUpdater(c, QUrl(QStringLiteral(TAVRO_UPDATE_FEED)));
         }},
        {"settings-general-feed.png", "SettingsView", width(), 0,
         [](SceneContext& c) {
             c.model.setServerPort(47813);
             useUpdater(c, QUrl("https://updates.example.org/tavro.json"));
         }},
        {"settings-general-help.png", "SettingsView", width(), 0,
         [](SceneContext& c) {
             c.model.setServerPort(47813);
             useUpdater(c, QUrl(QStringLiteral(TAVRO_UPDATE_FEED)));
             // The help as the pointer over the row brings it up.
             c.shown = [](QQuickItem& view) {
                 if (auto* row = view.findChild<QQuickItem*>(QStringLiteral("bandwidthRow")))
                     if (QObject* help = row->findChild<QObject*>(QStringLiteral("rowHelp"))) {
                         help->setProperty("delay", 0);
                         help->setProperty("shown", true);
                     }
             };
         }},
        {"settings-general-error.png", "SettingsView", width(), 0,
         [](SceneContext& c) { c.model.setServerError("The sync service stopped: Address already in use"); }},
        importScene("settings-import-photos.png", "photos"),
        importScene("settings-import-folder.png", "folder"),
        importScene("settings-import-both.png", "both"),
        {"settings-import-chooser.png", "SettingsView", width(), 0,
         [](SceneContext& c) {
             // Our own chooser, as on a desktop without one, at the destination folder.
             const std::filesystem::path folder = ImportSettings::defaultFolderPath();
             for (const char* phone : {"Galaxy S24", "Pixel 8", "Pixel 7a"})
                 std::filesystem::create_directories(folder / phone);
             c.properties.insert("currentTab", 1);
             c.shown = [folder](QQuickItem& view) {
                 if (QObject* chooser = view.findChild<QObject*>("folderChooser"))
                     QMetaObject::invokeMethod(
                         chooser, "openAt", Q_ARG(QUrl, QUrl::fromLocalFile(QString::fromStdString(folder.string()))));
             };
         }},
        {"settings-devices-none.png", "SettingsView", width(), 0,
         [](SceneContext& c) { c.properties.insert("currentTab", 2); }},
        {"settings-devices.png", "SettingsView", width(), 0,
         [](SceneContext& c) {
             pairTwoPhones(c.model);
             // Asked to sync: each phone at its next check-in.
             c.model.syncNow("pixel");
             c.model.syncNow("galaxy");
             c.properties.insert("currentTab", 2);
         }},
        {"settings-advanced.png", "SettingsView", width(), 0,
         [](SceneContext& c) {
             fillIndex(c.model, 12480);
             c.properties.insert("currentTab", 3);
         }},
        {"settings-reset-dialog.png", "SettingsView", width(), 0,
         [](SceneContext& c) {
             fillIndex(c.model, 12480);
             c.properties.insert("currentTab", 3);
             c.properties.insert("confirmingReset", true);
         }},
    };
    for (Scene& scene : scenes)
        scene.height = minimumWindowSize("settings").height();
    return scenes;
}

} // namespace tavro::shots
