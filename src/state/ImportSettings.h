#pragma once
// The settings keys, their registered defaults, and ImportSettings: the
// snapshot of the import keys taken afresh for every imported file.

#include "Records.h"

#include <QString>

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tavro {

class UserDefaults;

namespace SettingsKey {
inline constexpr const char* destination = "destination";
inline constexpr const char* albumMode = "albumMode";
inline constexpr const char* albumName = "albumName";
inline constexpr const char* folderPath = "folderPath";
inline constexpr const char* screenshotDestination = "screenshotDestination";
inline constexpr const char* notificationsEnabled = "notificationsEnabled";
inline constexpr const char* bandwidthLimitMBps = "bandwidthLimitMBps";
inline constexpr const char* onboardingDone = "onboardingDone";
// State rather than a setting: the sync service's fallback port of last time.
inline constexpr const char* lastPort = "lastPort";
} // namespace SettingsKey

enum class Destination { photos, folder, both };
enum class AlbumMode { none, single, perDevice };
enum class ScreenshotDestination { folder, photos };

inline constexpr std::array allDestinations{Destination::photos, Destination::folder, Destination::both};
inline constexpr std::array allAlbumModes{AlbumMode::none, AlbumMode::single, AlbumMode::perDevice};
inline constexpr std::array allScreenshotDestinations{ScreenshotDestination::folder, ScreenshotDestination::photos};

std::string_view rawValue(Destination v);
std::string_view rawValue(AlbumMode v);
std::string_view rawValue(ScreenshotDestination v);
std::optional<Destination> destinationFromRaw(std::string_view raw);
std::optional<AlbumMode> albumModeFromRaw(std::string_view raw);
std::optional<ScreenshotDestination> screenshotDestinationFromRaw(std::string_view raw);

// Localized titles; the English text is the key.
QString title(Destination v);
QString title(AlbumMode v);
QString title(ScreenshotDestination v);

struct ImportSettings {
    Destination destination = Destination::photos;
    AlbumMode albumMode = AlbumMode::single;
    std::string albumName = "Android Camera";
    std::filesystem::path folder;
    ScreenshotDestination screenshots = ScreenshotDestination::folder;

    // Registers the defaults of every key but "onboardingDone" (never stored).
    static void registerDefaults(UserDefaults& defaults);
    // "Vizezed Avov" in the user's Pictures folder (not created here).
    static std::string defaultFolderPath();
    // Read from the user's defaults as they are now; any thread.
    static ImportSettings read(const UserDefaults& defaults);

    // Screenshots follow their own setting and never go to both.
    Destination destinationFor(AssetKind kind) const;
};

} // namespace tavro
