/*
 * Turns the import choices into stored text, into localized titles and back, and takes a typed
 * snapshot of them from the user's defaults. The spellings given by rawValue() are the ones that
 * registerDefaults() writes and read() compares with, so a changed spelling must change in all
 * three. read() never fails: a missing or unknown choice becomes the fallback that
 * registerDefaults() also names. destinationFor() then works on the snapshot alone, without going
 * back to the defaults.
 */
#include "ImportSettings.h"

#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace tavro {

std::string_view rawValue(Destination v)
{
    switch (v) {
    case Destination::photos:
        return "photos";
    case Destination::folder:
        return "folder";
    case Destination::both:
        return "both";
    }
    // Reached only by a value outside the enumerators, such as a bad cast; the result is the same
    // choice read() falls back on.
    return "photos";
}

std::string_view rawValue(AlbumMode v)
{
    switch (v) {
    case AlbumMode::none:
        return "none";
    case AlbumMode::single:
        return "single";
    case AlbumMode::perDevice:
        return "perDevice";
    }
    return "single";
}

std::string_view rawValue(ScreenshotDestination v)
{
    switch (v) {
    case ScreenshotDestination::folder:
        return "folder";
    case ScreenshotDestination::photos:
        return "photos";
    }
    return "folder";
}

std::optional<Destination> destinationFromRaw(std::string_view raw)
{
    // Searching through rawValue() keeps both directions in step, but a new enumerator is found
    // only once it is in allDestinations too. The match is exact: "both" is found, "Both" gives
    // nullopt.
    for (auto v : allDestinations)
        if (rawValue(v) == raw)
            return v;
    return std::nullopt;
}

std::optional<AlbumMode> albumModeFromRaw(std::string_view raw)
{
    for (auto v : allAlbumModes)
        if (rawValue(v) == raw)
            return v;
    return std::nullopt;
}

std::optional<ScreenshotDestination> screenshotDestinationFromRaw(std::string_view raw)
{
    for (auto v : allScreenshotDestinations)
        if (rawValue(v) == raw)
            return v;
    return std::nullopt;
}

QString title(Destination v)
{
    // The text is looked up at each call, so a title follows the translator installed at that
    // moment.
    switch (v) {
    case Destination::photos:
        return QCoreApplication::translate("Settings", "Apple Photos");
    case Destination::folder:
        return QCoreApplication::translate("Settings", "Folder");
    case Destination::both:
        return QCoreApplication::translate("Settings", "Both");
    }
    return {};
}

QString title(AlbumMode v)
{
    switch (v) {
    case AlbumMode::none:
        return QCoreApplication::translate("Settings", "Don't add to an album");
    case AlbumMode::single:
        return QCoreApplication::translate("Settings", "One album for all phones");
    case AlbumMode::perDevice:
        return QCoreApplication::translate("Settings", "Separate album per phone");
    }
    return {};
}

QString title(ScreenshotDestination v)
{
    switch (v) {
    case ScreenshotDestination::folder:
        return QCoreApplication::translate("Settings", "Save to folder");
    case ScreenshotDestination::photos:
        return QCoreApplication::translate("Settings", "Import to Photos");
    }
    return {};
}

void ImportSettings::registerDefaults(UserDefaults& defaults)
{
    // These literals repeat the fallbacks in read(); change both together, or a choice would
    // depend on whether the defaults were registered.
    defaults.registerDefaults(QVariantMap{
        {SettingsKey::destination, QStringLiteral("photos")},
        {SettingsKey::albumMode, QStringLiteral("single")},
        {SettingsKey::albumName, QStringLiteral("Android Camera")},
        {SettingsKey::folderPath, QString::fromStdString(defaultFolderPath())},
        {SettingsKey::screenshotDestination, QStringLiteral("folder")},
        {SettingsKey::notificationsEnabled, true},
        {SettingsKey::bandwidthLimitMBps, 0},
    });
}

std::string ImportSettings::defaultFolderPath() { return (picturesFolder() / "Vizezed Avov").string(); }

ImportSettings ImportSettings::read(const UserDefaults& d)
{
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (auto s = d.string(key))
            return s->toStdString();
        return std::nullopt;
    };
    ImportSettings s;
    const auto dest = text(SettingsKey::destination);
    // An empty optional equals no text, so a missing value falls through to photos just as an
    // unknown one does: "Both" matches neither test and gives photos.
    s.destination = dest == "folder" ? Destination::folder : dest == "both" ? Destination::both : Destination::photos;
    const auto mode = text(SettingsKey::albumMode);
    s.albumMode = mode == "none" ? AlbumMode::none : mode == "perDevice" ? AlbumMode::perDevice : AlbumMode::single;
    // Only an absent name is replaced; any text that is returned is kept as it is.
    s.albumName = text(SettingsKey::albumName).value_or("Android Camera");
    const auto folder = text(SettingsKey::folderPath);
    s.folder = folder ? std::filesystem::path(*folder) : std::filesystem::path(defaultFolderPath());
    s.screenshots = text(SettingsKey::screenshotDestination) == "photos" ? ScreenshotDestination::photos
                                                                         : ScreenshotDestination::folder;
    return s;
}

Destination ImportSettings::destinationFor(AssetKind kind) const
{
    // The two enums are separate types, so the choice is mapped by hand. With destination both and
    // screenshots folder, a screenshot gives folder and any other kind gives both.
    if (kind == AssetKind::screenshot)
        return screenshots == ScreenshotDestination::photos ? Destination::photos : Destination::folder;
    return destination;
}

} // namespace tavro
