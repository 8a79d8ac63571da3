/*
 * Checks how stored key and value pairs become an ImportSettings, and where each kind of asset is
 * then sent. The fixture gives every test its own temporary home and a settings store inside it,
 * so a test starts with nothing stored. Tests write through the store, read the settings back and
 * compare single fields.
 */
#include "state/ImportSettings.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace tavro;

class ImportSettingsTest : public ::testing::Test {
protected:
    // Must stay above settings: members are constructed in order of declaration, and
    // standardFileName() has to be asked for once the temporary home exists, as the path it gives
    // lies inside it. Destruction runs the other way round, so the store is gone before the home
    // is.
    test::TempHome home;
    UserDefaults settings{UserDefaults::standardFileName()};
    UserDefaults& defaults() { return settings; }
};

TEST_F(ImportSettingsTest, NothingStoredOrRegistered)
{
    const auto s = ImportSettings::read(defaults());
    EXPECT_EQ(s.destination, Destination::photos);
    EXPECT_EQ(s.albumMode, AlbumMode::single);
    EXPECT_EQ(s.albumName, "Android Camera");
    EXPECT_EQ(s.folder, home.pictures() / "Vizezed Avov");
    EXPECT_EQ(s.screenshots, ScreenshotDestination::folder);
}

TEST_F(ImportSettingsTest, RegisteredDefaultsAreNotStored)
{
    ImportSettings::registerDefaults(defaults());
    EXPECT_TRUE(defaults().boolean(SettingsKey::notificationsEnabled));
    EXPECT_EQ(defaults().integer(SettingsKey::bandwidthLimitMBps), 0);
    // A registered default answers reads but does not count as stored, so a value the user chose
    // can still be told from a fallback.
    EXPECT_FALSE(defaults().hasStoredValue(SettingsKey::destination));
    EXPECT_FALSE(defaults().boolean(SettingsKey::onboardingDone));
    // No value exists here at all, so the false read above comes from absence and not from a
    // registered default.
    EXPECT_FALSE(defaults().value(SettingsKey::onboardingDone).isValid());
}

TEST_F(ImportSettingsTest, LenientMapping)
{
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const ImportSettings&)> check;
    };
    // Matching is exact, including case. An unknown word falls back to the field's default:
    // "perdevice" gives single, and "Photos" for screenshots gives folder. An empty album name is
    // kept as a choice of its own, a number is read as text, and "~" in a path is not expanded.
    const Case cases[] = {
        {"destination", "Photos", [](auto& s) { return s.destination == Destination::photos; }},
        {"destination", "folder", [](auto& s) { return s.destination == Destination::folder; }},
        {"destination", "both", [](auto& s) { return s.destination == Destination::both; }},
        {"destination", "cloud", [](auto& s) { return s.destination == Destination::photos; }},
        {"albumMode", "perdevice", [](auto& s) { return s.albumMode == AlbumMode::single; }},
        {"albumMode", "perDevice", [](auto& s) { return s.albumMode == AlbumMode::perDevice; }},
        {"albumMode", "none", [](auto& s) { return s.albumMode == AlbumMode::none; }},
        {"albumName", "", [](auto& s) { return s.albumName.empty(); }},
        {"albumName", 42, [](auto& s) { return s.albumName == "42"; }},
        {"folderPath", "~/Pics", [](auto& s) { return s.folder == "~/Pics"; }},
        {"screenshotDestination", "photos", [](auto& s) { return s.screenshots == ScreenshotDestination::photos; }},
        {"screenshotDestination", "Photos", [](auto& s) { return s.screenshots == ScreenshotDestination::folder; }},
    };
    for (const auto& c : cases) {
        defaults().setValue(c.key, c.stored);
        EXPECT_TRUE(c.check(ImportSettings::read(defaults()))) << c.key << " = " << c.stored.toString().toStdString();
        // The store is shared by all rows, so a key left behind would leak into the next ones.
        defaults().remove(c.key);
    }
}

TEST_F(ImportSettingsTest, ScreenshotsNeverGoToBoth)
{
    ImportSettings s;
    s.destination = Destination::both;
    s.screenshots = ScreenshotDestination::folder;
    EXPECT_EQ(s.destinationFor(AssetKind::screenshot), Destination::folder);
    EXPECT_EQ(s.destinationFor(AssetKind::photo), Destination::both);
    s.screenshots = ScreenshotDestination::photos;
    EXPECT_EQ(s.destinationFor(AssetKind::screenshot), Destination::photos);
    EXPECT_EQ(s.destinationFor(AssetKind::video), Destination::both);
}

TEST_F(ImportSettingsTest, RawValuesAndTitles)
{
    EXPECT_EQ(destinationFromRaw("both"), Destination::both);
    EXPECT_FALSE(destinationFromRaw("Both"));
    EXPECT_EQ(albumModeFromRaw("perDevice"), AlbumMode::perDevice);
    EXPECT_EQ(title(Destination::photos), "Apple Photos");
    EXPECT_EQ(title(AlbumMode::none), "Don't add to an album");
    EXPECT_EQ(title(ScreenshotDestination::photos), "Import to Photos");
}

TEST_F(ImportSettingsTest, SettingsFileLivesInConfigFolder)
{
    defaults().setValue("destination", "folder");
    EXPECT_EQ(defaults().fileName().toStdString(), (home.root() / ".config" / "Tavro" / "Tavro.conf").string());
    // No explicit save is called here, so setValue has to have put the file on disk by now.
    EXPECT_TRUE(std::filesystem::exists(home.root() / ".config" / "Tavro" / "Tavro.conf"));
}
