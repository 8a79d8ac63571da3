// The settings tabs' presenters: labels, the rules that show and hide rows,
// the stored values behind each control and the live follow-up of a change.

#include "UiFixture.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "state/DisplayHelpers.h"
#include "state/StateFiles.h"
#include "support/FakeLoginItem.h"
#include "ui/models/DevicesSettingsModel.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/settings/AdvancedSettingsPresenter.h"
#include "ui/settings/GeneralSettingsPresenter.h"
#include "ui/settings/ImportSettingsPresenter.h"
#include "ui/shell/Updater.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>

using namespace tavro;
using namespace tavro::test;

namespace {

// Takes the place of the desktop's notifications and counts calls instead of showing anything. It
// grants each authorization request, so the tests below run as if the user had agreed.
struct CountingNotifications : NotificationCenter {
    int requests = 0;
    int posts = 0;
    void post(const QString&, const QString&) override { ++posts; }
    bool requestAuthorization() override
    {
        ++requests;
        return true;
    }
};

// Builds the model on the fixture's environment with two fakes put in. Model and test share them
// through shared pointers, so a test can both steer what the platform answers (a failing login
// item) and read what the model asked of it (requests, posts).
class SettingsTest : public UiFixture {
protected:
    void SetUp() override
    {
        // The default locale decides digit grouping, so it is pinned here: 1204 photos must read
        // "1,204" whatever machine the tests run on.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Qt accepts a graphics API only before the first QQuickWindow is made, so it is chosen in
        // the setup. The software renderer needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        auto env = environment();
        env.loginItem = loginItem;
        env.notifications = notifications;
        // Built last: the fakes have to be in the environment before the model is made from it.
        model = std::make_unique<AppModel>(env);
    }
    // The default locale belongs to the whole process, and one test below switches it several
    // times. Without this the tests that run later would inherit it.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // What the settings file itself holds, read by a reader of its own.
    QVariant stored(const char* key) const
    {
        // A key missing from the file gives an invalid QVariant, which toInt() and toString()
        // would hide as 0 or an empty text. Tests that must tell "never stored" from "stored
        // empty" check isValid().
        return QSettings(model->defaults().fileName(), QSettings::IniFormat).value(key);
    }
    // Writes past the presenters' setters, so a test can plant values that no control would ever
    // store, such as a limit of 7.
    void store(const char* key, const QVariant& value) { model->defaults().setValue(key, value); }

    // Initialised with the fixture object itself, hence already there when SetUp() hands them to
    // the environment.
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<CountingNotifications> notifications = std::make_shared<CountingNotifications>();
};

// ---------------------------------------------------------------- General

TEST_F(SettingsTest, BandwidthChoiceOfTheStoredLimit)
{
    GeneralSettingsPresenter general(*model, nullptr);
    EXPECT_EQ(general.bandwidthChoices(), (QStringList{"No limit", "5 MB/s", "10 MB/s", "25 MB/s", "50 MB/s"}));
    EXPECT_EQ(general.bandwidthIndex(), 0) << "registered default: no limit";
    // Pairs of a stored limit and the index it selects. Only an exact match counts: 7 is not
    // rounded to 5 or 10, and 1 is a limit of 1 MB/s, not the choice at index 1. The text "25"
    // must work like the number, because an INI file gives its values back as text.
    const struct {
        QVariant value;
        int index;
    } cases[] = {
        {0, 0},
        {5, 1},
        {10, 2},
        {25, 3},
        {50, 4},
        {QString("25"), 3},
        // Outside the choices: none is selected.
        {7, -1},
        {100, -1},
        {-5, -1},
        {1, -1},
    };
    for (const auto& c : cases) {
        // One presenter serves all rows, so the index has to be worked out from the store on each
        // call; one kept from construction would stay at 0.
        store(SettingsKey::bandwidthLimitMBps, c.value);
        EXPECT_EQ(general.bandwidthIndex(), c.index) << c.value.toString().toStdString();
    }
}

TEST_F(SettingsTest, ChoosingABandwidthStoresItsLimit)
{
    GeneralSettingsPresenter general(*model, nullptr);
    QSignalSpy changed(&general, &GeneralSettingsPresenter::bandwidthChanged);
    // Index 3 is "25 MB/s", so 25 is stored and not the index.
    general.setBandwidthIndex(3);
    EXPECT_EQ(stored(SettingsKey::bandwidthLimitMBps).toInt(), 25);
    EXPECT_EQ(model->defaults().integer(SettingsKey::bandwidthLimitMBps), 25) << "what a session reads";
    EXPECT_EQ(changed.count(), 1);
    // The nearest indexes outside the valid range 0 to 4. -1 is also what bandwidthIndex() returns
    // when no choice matches, so a control handing it back must not overwrite the limit.
    general.setBandwidthIndex(-1);
    general.setBandwidthIndex(5);
    EXPECT_EQ(stored(SettingsKey::bandwidthLimitMBps).toInt(), 25) << "no such choice";
    EXPECT_EQ(general.bandwidthHelp(),
              "Caps how fast phones upload, so syncing a big library doesn't slow down "
              "your Wi-Fi. Applies from the next sync.");
}

TEST_F(SettingsTest, SyncServiceRowFollowsTheListener)
{
    GeneralSettingsPresenter general(*model, nullptr);
    QSignalSpy changed(&general, &GeneralSettingsPresenter::serviceChanged);
    // The rows run in order on one model. A port outranks an error: the last row still carries
    // "stale" and yet shows as running. With neither, the service counts as starting; with only an
    // error, its text is shown word for word.
    const struct {
        std::optional<std::uint16_t> port;
        std::optional<std::string> error;
        const char* text;
        bool running;
    } cases[] = {
        {{}, {}, "Starting\u2026", false},
        {{}, "The port is taken", "The port is taken", false},
        // Plain digits: no thousands separator in a port.
        {47813, {}, "Running on port 47813", true},
        {1024, "stale", "Running on port 1024", true},
    };
    for (const auto& c : cases) {
        model->setServerPort(c.port);
        model->setServerError(c.error);
        EXPECT_EQ(general.serviceText(), c.text);
        EXPECT_EQ(general.serviceRunning(), c.running) << c.text;
    }
    // A lower bound, since each row calls two setters and the test leaves open how many signals a
    // pair gives, or whether setting an unchanged value gives one.
    EXPECT_GE(changed.count(), 4) << "the row follows the model live";
}

TEST_F(SettingsTest, NotificationPermissionIsAskedOnlyOnTheChangeToOn)
{
    GeneralSettingsPresenter general(*model, nullptr);
    EXPECT_TRUE(general.notificationsEnabled()) << "registered default";
    // Setting the value it already has is no change, so the user is not asked again.
    general.setNotificationsEnabled(true);
    EXPECT_EQ(notifications->requests, 0) << "already on";
    general.setNotificationsEnabled(false);
    EXPECT_EQ(notifications->requests, 0);
    EXPECT_FALSE(stored(SettingsKey::notificationsEnabled).toBool());
    general.setNotificationsEnabled(true);
    general.setNotificationsEnabled(false);
    general.setNotificationsEnabled(true);
    // The switch went from off to on twice since the count was last 0; the two changes to off in
    // between add nothing.
    EXPECT_EQ(notifications->requests, 2);

    // The model reads the switch before each notification, no restart needed.
    model->notifyImported(3, 0, "Pixel");
    // The switch was left on above, so the first import is posted. After this line the second one
    // is held back, which leaves the total at 1.
    general.setNotificationsEnabled(false);
    model->notifyImported(3, 0, "Pixel");
    EXPECT_EQ(notifications->posts, 1);
}

TEST_F(SettingsTest, LaunchAtLoginShowsWhatIsReallyRegistered)
{
    GeneralSettingsPresenter general(*model, nullptr);
    QSignalSpy changed(&general, &GeneralSettingsPresenter::launchAtLoginChanged);
    general.setLaunchAtLogin(true);
    EXPECT_TRUE(general.launchAtLogin());
    EXPECT_TRUE(loginItem->registered);

    // Stays set for the rest of the test, so each of the three changes that follow fails.
    loginItem->failure = "No space left on device";
    general.setLaunchAtLogin(false);
    EXPECT_TRUE(general.launchAtLogin()) << "the removal failed: still registered";
    // A repeat of the same failed removal. It still has to signal, so that a switch the user has
    // just flipped goes back to the real state.
    general.setLaunchAtLogin(false);
    // Takes the registration away behind the presenter's back. The next call then tries to go from
    // off to on and fails, and the getter must report the registration and not the wish.
    loginItem->registered = false;
    general.setLaunchAtLogin(true);
    EXPECT_FALSE(general.launchAtLogin()) << "a failed change never shows as on";
    EXPECT_EQ(model->lastError(), "Couldn't change the login item: No space left on device");
    // One signal for each of the four setLaunchAtLogin() calls: one that worked and three that
    // failed.
    EXPECT_EQ(changed.count(), 4) << "every change is read back, failed or not";
}

TEST_F(SettingsTest, UpdateRowsFollowTheUpdater)
{
    // Starts without an updater, and two are set later in turn. The version text has to come from
    // somewhere else until then.
    GeneralSettingsPresenter general(*model, nullptr);
    EXPECT_FALSE(general.canCheck()) << "no updater yet";
    EXPECT_FALSE(general.automaticChecksPossible());
    // Only the start is compared; what stands in the parentheses is left open.
    EXPECT_TRUE(general.versionText().startsWith("Version 1.0.0 (")) << general.versionText().toStdString();
    // Has nothing to check with yet; the test only needs the call to return.
    general.checkNow();

    // An empty feed URL means there is nowhere to look for updates, so checks are off although an
    // updater exists. Both updaters are locals of the test: the presenter gets their address and
    // must not delete them.
    Updater withoutFeed(Updater::Config{QUrl(), "1.2", "34", timers.factory(), model->sharedDefaults()});
    general.setUpdater(&withoutFeed);
    EXPECT_EQ(general.versionText(), "Version 1.2 (34)");
    EXPECT_FALSE(general.canCheck());
    EXPECT_FALSE(general.automaticChecksPossible()) << "the switch could never act";
    EXPECT_TRUE(general.automaticallyChecksForUpdates()) << "its stored value is kept";

    // Now with a feed, which turns both kinds of check on. The empty build number shows as "?" in
    // the version text. The timers are the fixture's fakes.
    Updater updater(
        Updater::Config{QUrl("http://127.0.0.1:9/feed.json"), "1.2", "", timers.factory(), model->sharedDefaults()});
    general.setUpdater(&updater);
    EXPECT_EQ(general.versionText(), "Version 1.2 (?)");
    EXPECT_TRUE(general.canCheck());
    EXPECT_TRUE(general.automaticChecksPossible());
    EXPECT_TRUE(general.automaticallyChecksForUpdates());
    QSignalSpy changed(&general, &GeneralSettingsPresenter::updaterChanged);
    // The change has to arrive in three places: the updater itself, the stored settings and the
    // presenter's signal.
    general.setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(stored(Updater::kAutomaticChecksKey).toBool());
    EXPECT_GE(changed.count(), 1);
}

TEST_F(SettingsTest, AnEditIsSeenByEveryReaderAtOnce)
{
    // Two presenters of each kind on one model, as if two views were open. The edit is made
    // through the first and watched on the second, so a presenter that signals only its own edits
    // would fail.
    GeneralSettingsPresenter general(*model, nullptr), other(*model, nullptr);
    ImportSettingsPresenter import(*model), otherImport(*model);
    QSignalSpy generalSeen(&other, &GeneralSettingsPresenter::notificationsEnabledChanged);
    QSignalSpy importSeen(&otherImport, &ImportSettingsPresenter::changed);

    general.setNotificationsEnabled(false);
    EXPECT_EQ(generalSeen.count(), 1);
    EXPECT_FALSE(other.notificationsEnabled());

    import.setDestinationIndex(1);
    EXPECT_EQ(importSeen.count(), 1);
    EXPECT_EQ(otherImport.destinationIndex(), 1);
    EXPECT_EQ(ImportSettings::read(model->defaults()).destination, Destination::folder) << "the importer's next file";

    // The onboarding window's destination rows edit the same key, both ways.
    OnboardingPresenter onboarding(*model, {});
    // Made after the first destination edit, so it counts the two that follow: "both", set here,
    // and "photos", set through the import presenter.
    QSignalSpy onboardingSeen(&onboarding, &OnboardingPresenter::destinationChanged);
    EXPECT_EQ(onboarding.destination(), "folder");
    onboarding.setDestination("both");
    EXPECT_EQ(import.destinationIndex(), 2);
    EXPECT_EQ(importSeen.count(), 2);
    import.setDestinationIndex(0);
    EXPECT_EQ(onboarding.destination(), "photos");
    EXPECT_EQ(onboardingSeen.count(), 2);
}

// ---------------------------------------------------------------- Import

TEST_F(SettingsTest, ImportTitlesInTheirOrder)
{
    ImportSettingsPresenter import(*model);
    // The order is a contract, since the setters take positions in these lists. It differs between
    // them: Photos is index 0 as a destination but index 1 for screenshots.
    EXPECT_EQ(import.destinationTitles(), (QStringList{"Apple Photos", "Folder", "Both"}));
    EXPECT_EQ(import.albumModeTitles(),
              (QStringList{"Don't add to an album", "One album for all phones", "Separate album per phone"}));
    EXPECT_EQ(import.screenshotTitles(), (QStringList{"Save to folder", "Import to Photos"}));
}

TEST_F(SettingsTest, PhotosSectionAndAlbumNameFollowTheStoredValues)
{
    ImportSettingsPresenter import(*model);
    // Nothing is stored yet, so these are the defaults: Photos, one album for all phones, its
    // name, and screenshots to the folder.
    EXPECT_EQ(import.destinationIndex(), 0);
    EXPECT_EQ(import.albumModeIndex(), 1);
    EXPECT_EQ(import.albumName(), "Android Camera");
    EXPECT_EQ(import.screenshotsIndex(), 0);
    // Shows that the two rules are independent: the Photos section hides only for "folder", the
    // album name shows only for "single". Raw values are case-sensitive, so "Photos" and
    // "perdevice" match nothing and fall back to photos and single, indexes 0 and 1.
    const struct {
        const char* destination;
        const char* albumMode;
        int destinationIndex;
        int albumModeIndex;
        bool photosSection;
        bool albumName;
    } cases[] = {
        {"photos", "single", 0, 1, true, true},
        {"both", "single", 2, 1, true, true},
        {"folder", "single", 1, 1, false, true},
        {"photos", "none", 0, 0, true, false},
        {"both", "perDevice", 2, 2, true, false},
        // Not a raw value: the fallbacks.
        {"Photos", "perdevice", 0, 1, true, true},
        {"", "", 0, 1, true, true},
    };
    for (const auto& c : cases) {
        store(SettingsKey::destination, c.destination);
        store(SettingsKey::albumMode, c.albumMode);
        const std::string row = std::string(c.destination) + "/" + c.albumMode;
        EXPECT_EQ(import.destinationIndex(), c.destinationIndex) << row;
        EXPECT_EQ(import.albumModeIndex(), c.albumModeIndex) << row;
        EXPECT_EQ(import.showsPhotosSection(), c.photosSection) << row;
        // The field itself shows only inside the section; the rule is the mode's alone.
        EXPECT_EQ(import.showsAlbumName(), c.albumName) << row;
    }
}

TEST_F(SettingsTest, EachImportControlStoresItsRawValue)
{
    ImportSettingsPresenter import(*model);
    import.setDestinationIndex(1);
    EXPECT_EQ(stored(SettingsKey::destination).toString(), "folder");
    EXPECT_FALSE(import.showsPhotosSection());
    import.setDestinationIndex(2);
    EXPECT_EQ(stored(SettingsKey::destination).toString(), "both");
    import.setAlbumModeIndex(2);
    EXPECT_EQ(stored(SettingsKey::albumMode).toString(), "perDevice");
    import.setAlbumModeIndex(0);
    EXPECT_EQ(stored(SettingsKey::albumMode).toString(), "none");
    import.setScreenshotsIndex(1);
    EXPECT_EQ(stored(SettingsKey::screenshotDestination).toString(), "photos");
    import.setDestinationIndex(3);
    import.setScreenshotsIndex(-1);
    // Index 3 is one past the last destination and -1 one before the first screenshot choice. Both
    // are ignored, so the values stored before them remain.
    EXPECT_EQ(stored(SettingsKey::destination).toString(), "both") << "no such choice";
    EXPECT_EQ(stored(SettingsKey::screenshotDestination).toString(), "photos");

    // Every keystroke, the empty name included; another mode keeps the name.
    for (const QString typed : {"H", "Ho", "", "Holiday"}) {
        import.setAlbumName(typed);
        EXPECT_EQ(stored(SettingsKey::albumName).toString(), typed);
    }
    import.setAlbumName("");
    // An emptied name must be stored as such. If the key were dropped instead, the next read would
    // bring back the default "Android Camera" while the user is still typing.
    EXPECT_TRUE(stored(SettingsKey::albumName).isValid());
    EXPECT_EQ(ImportSettings::read(model->defaults()).albumName, "");
    import.setAlbumModeIndex(2);
    EXPECT_EQ(stored(SettingsKey::albumName).toString(), "");
}

TEST_F(SettingsTest, PathsInsideTheHomeFolderStartWithATilde)
{
    // The match must end at a folder boundary: "/home/anabel" begins with "/home/ana" but lies
    // outside it. A slash at the end of the home path makes no difference. A home of "/" or none
    // at all shortens nothing, as otherwise every absolute path would get a tilde.
    const struct {
        const char* path;
        const char* home;
        const char* shown;
    } cases[] = {
        {"/home/ana/Pictures/Vizezed Avov", "/home/ana", "~/Pictures/Vizezed Avov"},
        {"/home/ana", "/home/ana", "~"},
        {"/home/ana/Pictures", "/home/ana/", "~/Pictures"},
        {"/home/anabel/Pictures", "/home/ana", "/home/anabel/Pictures"},
        {"/media/ana/Disk/Photos", "/home/ana", "/media/ana/Disk/Photos"},
        {"~/Photos", "/home/ana", "~/Photos"},
        {"/srv/photos", "/", "/srv/photos"},
        {"/srv/photos", "", "/srv/photos"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(abbreviatingWithTilde(c.path, c.home), c.shown) << c.path << " in " << c.home;
}

TEST_F(SettingsTest, LocationIsTheDefaultFolderUntilAnotherIsChosen)
{
    ImportSettingsPresenter import(*model);
    // The default folder need not exist for its path to be shown. folderUrl() climbs to the
    // nearest existing parent, here Pictures, because a chooser can't open in a missing folder.
    EXPECT_EQ(import.folderPath().toStdString(), (home.pictures() / "Vizezed Avov").string());
    EXPECT_EQ(import.folderDisplay(), "~/Pictures/Vizezed Avov");
    EXPECT_EQ(import.folderUrl().toLocalFile().toStdString(), home.pictures().string())
        << "the chooser starts in the nearest folder that exists";

    QSignalSpy changed(&import, &ImportSettingsPresenter::changed);
    import.chooseFolder(QUrl());
    import.chooseFolder(QUrl("https://example.org/photos"));
    EXPECT_EQ(changed.count(), 0) << "a cancelled or odd answer changes nothing";
    // No key was written, so the location still follows the default instead of being fixed to it.
    EXPECT_FALSE(stored(SettingsKey::folderPath).isValid());

    import.chooseFolder(QUrl::fromLocalFile("/media/usb/Photos/"));
    // The slash at the end is dropped as well, so the folder has one spelling for all who read it.
    EXPECT_EQ(stored(SettingsKey::folderPath).toString(), "/media/usb/Photos") << "a path, not a URL";
    EXPECT_EQ(import.folderDisplay(), "/media/usb/Photos");
    EXPECT_EQ(ImportSettings::read(model->defaults()).folder, "/media/usb/Photos");
    EXPECT_EQ(changed.count(), 1);
}

// ---------------------------------------------------------------- Devices

TEST_F(SettingsTest, DevicesTabWithoutPhonesShowsTheHint)
{
    DevicesSettingsModel devices(*model);
    EXPECT_EQ(devices.rowCount(), 0);
    EXPECT_EQ(devices.emptyText(), "No phones are paired yet. Open Tavro from the menu bar to connect one.");
}

TEST_F(SettingsTest, OneRowPerPhoneInPairingOrder)
{
    DevicesSettingsModel devices(*model);
    // Checks the model's signals and indexes against Qt's rules at each change, so it has to exist
    // before the first phone is paired. In this mode it logs a breach as a warning and does not
    // fail the test.
    QAbstractItemModelTester tester(&devices, QAbstractItemModelTester::FailureReportingMode::Warning);
    auto pixel = device("p1", "Ana's Pixel", clock.t - std::chrono::hours(2));
    pixel.photos = 1204;
    pixel.videos = 3;
    auto galaxy = device("p2", "Galaxy");
    galaxy.model = "SM-S918B";
    galaxy.manufacturer = "samsung";
    model->didPair(pixel);
    model->didPair(galaxy);
    ASSERT_EQ(devices.rowCount(), 2);

    const struct {
        const char* id;
        const char* name;
        const char* synced;
    } rows[] = {{"p1", "Ana's Pixel", "1,204 photos, 3 videos"}, {"p2", "Galaxy", "0 photos, 0 videos"}};
    for (int i = 0; i < 2; ++i) {
        const QModelIndex at = devices.index(i);
        EXPECT_EQ(at.data(DevicesSettingsModel::DeviceIDRole).toString(), rows[i].id);
        EXPECT_EQ(at.data(DevicesSettingsModel::NameRole).toString(), rows[i].name);
        EXPECT_EQ(at.data(DevicesSettingsModel::SyncedRole).toString(), rows[i].synced);
        // Compared with the device's own displayModel(), so the wording of model names can change
        // without touching this test.
        EXPECT_EQ(at.data(DevicesSettingsModel::ModelRole).toString().toStdString(),
                  model->devices()[static_cast<std::size_t>(i)].displayModel());
    }
    // This phone was made without a sync time, unlike the first one, which synced two hours before
    // the test's clock.
    EXPECT_EQ(devices.index(1).data(DevicesSettingsModel::LastSyncRole).toString(), "Never");
    EXPECT_EQ(devices.index(0).data(DevicesSettingsModel::LastSyncRole).toString(),
              relativeText(pixel.lastSync, clock.t));

    // A counter change updates its row in place.
    QSignalSpy reset(&devices, &QAbstractItemModel::modelReset);
    // Both spies start after the pairings, so they see only the video and the new name. A reset
    // would make a view rebuild its rows and lose its state, hence none is allowed.
    QSignalSpy dataChanged(&devices, &QAbstractItemModel::dataChanged);
    ReceivedAsset a;
    a.hash = std::string(64, 'a');
    a.deviceID = "p2";
    a.kind = AssetKind::video;
    model->record(a);
    model->renameDevice("p2", "Galaxy S23");
    EXPECT_EQ(reset.count(), 0);
    EXPECT_GE(dataChanged.count(), 1);
    EXPECT_EQ(devices.index(1).data(DevicesSettingsModel::NameRole).toString(), "Galaxy S23");
}

TEST_F(SettingsTest, RemoveDeviceRemovesThePhoneAtOnce)
{
    DevicesSettingsModel devices(*model);
    model->didPair(device("p1", "Pixel"));
    model->didPair(device("p2", "Galaxy"));
    // Started after both pairings, so the one signal counted is the removal's.
    QSignalSpy count(&devices, &DevicesSettingsModel::countChanged);
    devices.removeDevice("p1");
    EXPECT_EQ(devices.rowCount(), 1);
    EXPECT_EQ(devices.index(0).data(DevicesSettingsModel::DeviceIDRole).toString(), "p2");
    EXPECT_EQ(count.count(), 1);
    // Read back with no wait in between: the shorter device list must be on disk by the time
    // removeDevice() returns.
    EXPECT_EQ(decodeDevices(readText(home.support() / "devices.json")).size(), 1u);
}

// ---------------------------------------------------------------- Advanced

TEST_F(SettingsTest, IndexCountUsesTheLocalesGrouping)
{
    AdvancedSettingsPresenter advanced(*model, {});
    EXPECT_EQ(advanced.indexCountText(), "0");
    QSignalSpy changed(&advanced, &AdvancedSettingsPresenter::indexCountChanged);
    for (int i = 0; i < 12345; ++i) {
        ReceivedAsset a;
        // Pads the number to 64 digits, so each asset has a hash of its own (7 becomes 63 zeros
        // and a 7) and 12345 records make 12345 entries.
        a.hash = QString::number(i).rightJustified(64, '0').toStdString();
        model->record(a);
    }
    // At least one: the model is free to bundle the signals of many records.
    EXPECT_GE(changed.count(), 1);
    const struct {
        QLocale locale;
        const char* text;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "12,345"},
        {QLocale(QLocale::German, QLocale::Germany), "12.345"},
        {QLocale(QLocale::English, QLocale::India), "12,345"},
    };
    for (const auto& c : cases) {
        // The presenter stays the same, so the text must be formatted with the default locale of
        // the moment at each call.
        QLocale::setDefault(c.locale);
        EXPECT_EQ(advanced.indexCountText(), c.text) << c.locale.name().toStdString();
    }
}

TEST_F(SettingsTest, ShowLogsRevealsTheLogFile)
{
    std::vector<std::filesystem::path> revealed;
    // Collects the paths in place of opening a file manager. The vector is declared first because
    // the callback holds a reference to it.
    AdvancedSettingsPresenter advanced(*model, [&](const std::filesystem::path& f) { revealed.push_back(f); });
    advanced.showLogs();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], home.support() / "tavro.log");
}

TEST_F(SettingsTest, ResetHappensOnlyAfterTheUserConfirms)
{
    AdvancedSettingsPresenter advanced(*model, {});
    ReceivedAsset a;
    a.hash = std::string(64, 'b');
    // One entry in the index makes a reset visible as a fall from 1 to 0.
    model->record(a);
    QSignalSpy asking(&advanced, &AdvancedSettingsPresenter::confirmingResetChanged);

    // Confirming counts only while the question is open; otherwise a stray call would wipe the
    // index.
    advanced.confirmReset();
    EXPECT_EQ(model->indexCount(), 1) << "no dialog asked";
    advanced.askToReset();
    EXPECT_TRUE(advanced.confirmingReset());
    EXPECT_EQ(model->indexCount(), 1) << "asking resets nothing";
    advanced.cancelReset();
    EXPECT_FALSE(advanced.confirmingReset());
    EXPECT_EQ(model->indexCount(), 1);

    advanced.askToReset();
    // Clears the index and closes the question in one step, so a second confirmation would need a
    // new question.
    advanced.confirmReset();
    EXPECT_FALSE(advanced.confirmingReset());
    EXPECT_EQ(model->indexCount(), 0);
    EXPECT_EQ(advanced.indexCountText(), "0");
    model->waitForIndexSave(); // the save is written behind the main thread
    EXPECT_EQ(readText(home.support() / "index.json"), "{}");
    // On and off, twice: ask, cancel, ask, confirm. The first confirmReset() changed nothing and
    // so gave no signal.
    EXPECT_EQ(asking.count(), 4);
}

} // namespace
