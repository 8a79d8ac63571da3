// The pictures of the settings window: each tab, the Import tab with each
// destination and with our own folder chooser open, the Devices tab with no
// phone and with two, the reset dialog.

#include "ScreenshotScene.h"

#include "platform/UserDefaults.h"
#include "state/ImportSettings.h"
#include "ui/Updater.h"

#include <QString>
#include <QUrl>

#include <filesystem>

namespace tavro::shots {
namespace {

constexpr int kWidth = 520;

// The Import tab with the destination stored as raw.
Scene importScene(const char* file, const char* raw)
{
    return {file, "SettingsView", kWidth, 0, [raw](SceneContext& c) {
                auto& defaults = UserDefaults::standard();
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
    return {
        {"settings-general.png", "SettingsView", kWidth, 0,
         [](SceneContext& c) {
             c.model.setServerPort(47813);
             auto updater = std::make_shared<Updater>(
                 Updater::Config{QUrl("https://updates.example.org/tavro.json"), "1.0.0", "1"});
             c.bridge.setUpdater(updater.get());
             c.keep.push_back(updater);
         }},
        {"settings-general-error.png", "SettingsView", kWidth, 0,
         [](SceneContext& c) { c.model.setServerError("The sync service stopped: Address already in use"); }},
        importScene("settings-import-photos.png", "photos"),
        importScene("settings-import-folder.png", "folder"),
        importScene("settings-import-both.png", "both"),
        {"settings-import-chooser.png", "SettingsView", kWidth, 0,
         [](SceneContext& c) {
             // Our own chooser, as on a desktop without one, at the destination folder.
             const std::filesystem::path folder = ImportSettings::defaultFolderPath();
             for (const char* phone : {"Galaxy S24", "Pixel 8", "Pixel 7a"})
                 std::filesystem::create_directories(folder / phone);
             c.properties.insert("currentTab", 1);
             c.shown = [folder](QQuickItem& view) {
                 if (QObject* chooser = view.findChild<QObject*>("folderChooser"))
                     QMetaObject::invokeMethod(chooser, "openAt",
                                               Q_ARG(QUrl, QUrl::fromLocalFile(QString::fromStdString(folder.string()))));
             };
         }},
        {"settings-devices-none.png", "SettingsView", kWidth, 0,
         [](SceneContext& c) { c.properties.insert("currentTab", 2); }},
        {"settings-devices.png", "SettingsView", kWidth, 0,
         [](SceneContext& c) {
             pairTwoPhones(c.model);
             c.properties.insert("currentTab", 2);
         }},
        {"settings-advanced.png", "SettingsView", kWidth, 0,
         [](SceneContext& c) {
             fillIndex(c.model, 12480);
             c.properties.insert("currentTab", 3);
         }},
        {"settings-reset-dialog.png", "SettingsView", kWidth, 0,
         [](SceneContext& c) {
             fillIndex(c.model, 12480);
             c.properties.insert("currentTab", 3);
             c.properties.insert("confirmingReset", true);
         }},
    };
}

} // namespace tavro::shots
