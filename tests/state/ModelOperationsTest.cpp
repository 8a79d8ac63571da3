// Live transfers, status, sessions, standby, history, pairing, devices and the index.

#include "ModelFixture.h"

#include <QSignalSpy>

#include "platform/SecureRandom.h"
#include "platform/UserDefaults.h"

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono;
using State = LiveSession::Item::State;

namespace {
// Pads a number with zeros to 64 characters: 12 becomes 62 zeros followed by "12". Different
// numbers therefore give different hashes of equal length.
std::string hashOf(int i)
{
    std::string h = std::to_string(i);
    return std::string(64 - h.size(), '0') + h;
}
} // namespace

// ------------------------------------------------------------------ status

TEST_F(ModelTest, StatusRules)
{
    // Each setup gets its own model and clock, so a case lists only the calls that lead to its
    // status.
    struct Case {
        const char* what;
        std::function<void(AppModel&, FakeClock&)> setup;
        SyncStatus expected;
    };
    const Case cases[] = {
        {"nothing paired", [](AppModel&, FakeClock&) {}, SyncStatus::notPaired},
        {"server error wins over no phone", [](AppModel& m, FakeClock&) { m.setServerError("port"); },
         SyncStatus::error},
        {"never seen", [](AppModel& m, FakeClock&) { m.didPair(phone("p1")); }, SyncStatus::offline},
        {"seen 59 minutes ago",
         [](AppModel& m, FakeClock& c) {
             m.didPair(phone("p1"));
             m.sessionStarted("p1");
             m.sessionEnded("p1", 0, 0, 0);
             // The session's end stamped the phone, and 59 minutes later that still counts as
             // recent. The next case, at 61 minutes, does not, which puts the limit between the
             // two.
             c.advance(59min);
         },
         SyncStatus::synced},
        {"seen 61 minutes ago",
         [](AppModel& m, FakeClock& c) {
             m.didPair(phone("p1"));
             m.sessionStarted("p1");
             m.sessionEnded("p1", 0, 0, 0);
             c.advance(61min);
         },
         SyncStatus::offline},
        {"connected",
         [](AppModel& m, FakeClock& c) {
             m.didPair(phone("p1"));
             m.sessionStarted("p1");
             // An open session counts as present however long ago it began; five hours would be
             // far too old for a phone that had left.
             c.advance(5h);
         },
         SyncStatus::synced},
        {"upload in flight beats last error",
         [](AppModel& m, FakeClock&) {
             m.didPair(phone("p1"));
             m.sessionStarted("p1");
             // Needs the session start above it: without a live entry an upload is ignored and the
             // status would be the error.
             m.uploadBegan("p1", hashOf(1), "a.jpg", 10, 0);
             m.setLastError("boom");
         },
         SyncStatus::syncing},
        {"last error when idle",
         [](AppModel& m, FakeClock&) {
             m.didPair(phone("p1"));
             m.sessionStarted("p1");
             m.setLastError("boom");
         },
         SyncStatus::error},
        {"plan of 0 files is not syncing",
         [](AppModel& m, FakeClock&) {
             m.didPair(phone("p1"));
             m.sessionStarted("p1");
             // A plan exists here, but with nothing left to do it must not show as work in
             // progress.
             m.setPlan("p1", 0, 0);
         },
         SyncStatus::synced},
        {"plan partly done is syncing",
         [](AppModel& m, FakeClock&) {
             m.didPair(phone("p1"));
             m.sessionStarted("p1");
             m.setPlan("p1", 3, 30);
             // One of three planned files is finished, so two are outstanding although no upload
             // is running at this moment.
             m.uploadFinished("p1", hashOf(1), "a", 10, State::done());
         },
         SyncStatus::syncing},
        {"plan all done is not syncing",
         [](AppModel& m, FakeClock&) {
             m.didPair(phone("p1"));
             m.sessionStarted("p1");
             m.setPlan("p1", 3, 30);
             // The hashes differ, so this is three finished files and not one reported three
             // times. No uploadBegan is needed for a finish to count.
             for (int i = 0; i < 3; ++i)
                 m.uploadFinished("p1", hashOf(i), "a", 10, State::done());
         },
         SyncStatus::synced},
    };
    for (const auto& c : cases) {
        // A HOME per case keeps devices saved by one case from being loaded by the next. It is
        // declared before the model so that it outlives it.
        TempHome caseHome;
        FakeClock caseClock;
        auto env = environment();
        // environment() supplies the fixture's clock; replacing it keeps a case that advances time
        // from ageing the later ones.
        env.now = caseClock.fn();
        AppModel m(env);
        c.setup(m, caseClock);
        EXPECT_EQ(m.status(), c.expected) << c.what;
    }
    // The title ends in the single ellipsis character, not in three dots.
    EXPECT_EQ(title(SyncStatus::syncing), QString::fromUtf8("Syncing\u2026"));
}

// ------------------------------------------------------------------ live state

TEST_F(ModelTest, LiveItemsAreTrimmedAtBegin)
{
    makeModel();
    model->sessionStarted("p1");
    for (int i = 0; i < 200; ++i)
        model->uploadBegan("p1", hashOf(i), "f", 1, 0);
    ASSERT_EQ(model->live().at("p1").items.size(), 200u);
    // The 201st item pushes out the oldest, hashOf(0), so the list stays at 200 and now starts
    // with hashOf(1).
    model->uploadBegan("p1", hashOf(500), "new", 1, 0);
    const auto& items = model->live().at("p1").items;
    EXPECT_EQ(items.size(), 200u);
    EXPECT_EQ(items.front().hash, hashOf(1));
    EXPECT_EQ(items.back().hash, hashOf(500));

    // Beginning a listed hash moves it to the end as transferring.
    model->uploadFinished("p1", hashOf(10), "f", 1, State::done());
    // The old row is moved, not duplicated, so the size stays 200 and no other item is pushed out.
    model->uploadBegan("p1", hashOf(10), "f", 1, 0);
    EXPECT_EQ(model->live().at("p1").items.back().hash, hashOf(10));
    EXPECT_EQ(model->live().at("p1").items.back().state, State::transferring());
    EXPECT_EQ(model->live().at("p1").items.size(), 200u);

    // A finish of an unlisted hash appends without trimming.
    model->uploadFinished("p1", hashOf(900), "g", 1, State::failed("no"));
    // One over the limit is allowed here, since only a beginning upload trims.
    EXPECT_EQ(model->live().at("p1").items.size(), 201u);
    // A failed upload also sets the model's last error, made of the file name, a colon and the
    // reason.
    EXPECT_EQ(model->lastError(), "g: no");
}

TEST_F(ModelTest, CallsWithoutLiveEntryChangeNothing)
{
    makeModel();
    // No session has started, so "p1" has no live entry for any of these calls.
    QSignalSpy spy(model.get(), &AppModel::liveChanged);
    model->uploadBegan("p1", hashOf(1), "a", 1, 0);
    model->uploadFinished("p1", hashOf(1), "a", 1, State::done());
    EXPECT_EQ(spy.count(), 0);
    model->setPlan("p1", 3, 4);
    EXPECT_EQ(spy.count(), 4); // four in-place changes, even with no entry
    // setPlan signals but must not create an entry as a side effect, or a phone that is not
    // connected would appear live.
    EXPECT_TRUE(model->live().empty());
}

TEST_F(ModelTest, CurrentUploadAndSpeed)
{
    LiveSession s;
    EXPECT_FALSE(s.currentUpload());
    EXPECT_EQ(s.totalBytesPerSecond(), 0);
    s.uploads["a"] = {"first", 10, 0, 1.5};
    s.uploads["b"] = {"second", 10, 0, 2};
    // Key "0" sorts before the others but has the smaller size, so taking the first key would give
    // the wrong upload. Between "a" and "b", both of size 10, the expected one is "a".
    s.uploads["0"] = {"small", 5, 0, 0.5};
    EXPECT_EQ(s.currentUpload()->name, "first");
    // The speeds of all uploads are added: 1.5 + 2 + 0.5 = 4.
    EXPECT_DOUBLE_EQ(s.totalBytesPerSecond(), 4);
}

TEST_F(ModelTest, PhoneSumsSaturate)
{
    makeModel();
    model->sessionStarted("p1");
    // Counts come from the phone and may be as large as the type allows. Adding two such values
    // would overflow a signed integer, which is undefined in C++, so the sums have to stop at the
    // maximum.
    const auto max = std::numeric_limits<std::int64_t>::max();
    model->setPlan("p1", max, max);
    model->uploadFinished("p1", hashOf(1), "a", max, State::done());
    model->uploadFinished("p1", hashOf(2), "a", max, State::done());
    EXPECT_EQ(model->live().at("p1").doneBytes, max);
    // Opens a second session, so that the first end below only stores its totals and the second
    // has to add to them.
    model->sessionStarted("p1");
    model->sessionEnded("p1", max, 0, max);
    // Photos and bytes would both pass the maximum here, in the sum of the two sessions that goes
    // into the history entry.
    model->sessionEnded("p1", max, 1, max);
    ASSERT_EQ(model->history().size(), 1u);
    EXPECT_EQ(model->history()[0].photos, max);
    EXPECT_EQ(model->history()[0].bytes, max);
}

// ------------------------------------------------------------------ sessions and history

TEST_F(ModelTest, TwoSessionsOfOnePhoneMakeOneHistoryEntry)
{
    makeModel();
    model->didPair(phone("p1"));
    model->sessionStarted("p1");
    // Kept to show that the entry starts with the first session and not with the one opened 10
    // seconds later.
    const Date firstStart = clock.t;
    clock.advance(10s);
    model->sessionStarted("p1");
    // One session is still open, so its counts are held back: no history yet, and the phone stays
    // connected and live.
    model->sessionEnded("p1", 3, 0, 300);
    EXPECT_TRUE(model->history().empty());
    EXPECT_TRUE(model->connected().count("p1"));
    EXPECT_TRUE(model->live().count("p1"));
    clock.advance(10s);
    // The last session ends and the held totals are added: 3 + 2 photos, 0 + 1 videos, 300 + 200
    // bytes. One entry and one notification come out.
    model->sessionEnded("p1", 2, 1, 200);
    ASSERT_EQ(model->history().size(), 1u);
    const auto& e = model->history()[0];
    EXPECT_EQ(e.photos, 5);
    EXPECT_EQ(e.videos, 1);
    EXPECT_EQ(e.bytes, 500);
    EXPECT_EQ(e.startedAt, firstStart);
    EXPECT_EQ(e.via, "Wi-Fi");
    EXPECT_EQ(e.deviceName, "Pixel");
    EXPECT_TRUE(model->connected().empty());
    EXPECT_TRUE(model->live().empty());
    // The phone is stamped with the time of the last end, 20 seconds after the first start.
    EXPECT_EQ(model->device("p1")->lastSync, clock.t);
    ASSERT_EQ(notes->posted.size(), 1u);
    EXPECT_EQ(notes->posted[0].first, "Pixel");
    EXPECT_EQ(notes->posted[0].second, "5 photos and 1 videos imported.");
    EXPECT_EQ(decodeHistory(file("history.json")).size(), 1u);
}

TEST_F(ModelTest, EmptySessionStampsAndSavesWithoutHistory)
{
    makeModel();
    model->didPair(phone("p1"));
    model->sessionStarted("p1");
    // Bytes alone do not make an import: with no photo and no video there is neither an entry nor
    // a notification.
    model->sessionEnded("p1", 0, 0, 4096);
    EXPECT_TRUE(model->history().empty());
    EXPECT_TRUE(notes->posted.empty());
    EXPECT_TRUE(model->device("p1")->lastSync);
    // The index is written even though it is empty, so the file exists after any finished session.
    EXPECT_EQ(file("index.json"), "{}");
    EXPECT_EQ(decodeDevices(file("devices.json")).size(), 1u);
}

TEST_F(ModelTest, NotificationsCanBeTurnedOff)
{
    makeModel();
    // Changed after the model was built, so the setting has to be looked up when a session ends,
    // not remembered from the start.
    model->defaults().setValue(SettingsKey::notificationsEnabled, false);
    model->sessionStarted("gone");
    model->sessionEnded("gone", 1, 0, 1);
    ASSERT_EQ(model->history().size(), 1u);
    // "gone" was never paired, so there is no name to take and the entry falls back to "Android".
    // The import is still recorded.
    EXPECT_EQ(model->history()[0].deviceName, "Android");
    EXPECT_TRUE(notes->posted.empty());
}

TEST_F(ModelTest, HistoryKeepsNewestThousand)
{
    makeModel();
    // One entry more than is kept. The list runs from newest to oldest, so p1000 is in front, p1
    // is last and p0 has been dropped, in memory and in the file.
    for (int i = 0; i < 1001; ++i) {
        HistoryEntry e;
        e.id = randomUUIDString();
        e.deviceID = "p" + std::to_string(i);
        e.photos = 1;
        model->addHistory(e);
    }
    EXPECT_EQ(model->history().size(), 1000u);
    EXPECT_EQ(model->history().front().deviceID, "p1000");
    EXPECT_EQ(model->history().back().deviceID, "p1");
    EXPECT_EQ(decodeHistory(file("history.json")).size(), 1000u);
}

TEST_F(ModelTest, StandbyAndSyncRequests)
{
    makeModel();
    model->didPair(phone("p1"));
    auto session = std::make_shared<FakeSession>();
    // With no session to tell, the request is queued and the call returns true. Asking again also
    // returns true but leaves a single queued request.
    EXPECT_TRUE(model->syncNow("p1"));
    EXPECT_TRUE(model->syncNow("p1"));
    EXPECT_EQ(model->queuedRequests().size(), 1u);

    // The phone has come by itself, which fulfils the queued request.
    model->sessionStarted("p1");
    EXPECT_TRUE(model->queuedRequests().empty());
    // Files filed before "listen" count as at a session end.
    model->enterStandby("p1", session, {2, 0, 20});
    EXPECT_TRUE(model->standby().count("p1"));
    // The phone's only session went over to standby, so it no longer counts as connected.
    EXPECT_TRUE(model->connected().empty());
    ASSERT_EQ(model->history().size(), 1u);
    EXPECT_EQ(model->history()[0].photos, 2);

    // A repeated "listen" changes nothing.
    QSignalSpy devices(model.get(), &AppModel::devicesChanged);
    // The phone is already waiting with this same session and brings no new counts, so there is
    // nothing to signal or to log.
    model->enterStandby("p1", session, {});
    EXPECT_EQ(devices.count(), 0);
    EXPECT_EQ(model->history().size(), 1u);

    // False means that nothing was queued: the waiting session was asked directly, as its counter
    // shows.
    EXPECT_FALSE(model->syncNow("p1"));
    EXPECT_EQ(session->syncRequests, 1);
    EXPECT_TRUE(model->queuedRequests().empty());

    // Another session object leaving changes nothing.
    model->leaveStandby("p1", std::make_shared<FakeSession>(), {});
    // Standby belongs to one session object, not just to a phone id. Otherwise a late goodbye from
    // an old connection would remove the one that is waiting now.
    EXPECT_TRUE(model->standby().count("p1"));

    // Files filed after the "listen" still make history.
    model->leaveStandby("p1", session, {0, 1, 10});
    EXPECT_TRUE(model->standby().empty());
    EXPECT_TRUE(model->standbySessions().empty());
    // New entries go in front, so index 0 is the one made by leaving and the earlier one has moved
    // to index 1.
    ASSERT_EQ(model->history().size(), 2u);
    EXPECT_EQ(model->history()[0].videos, 1);
}

// Files filed on a standby session after its "listen" never reached the
// history once a second standby session of the phone had displaced it.
TEST_F(ModelTest, DisplacedStandbySessionStillMakesHistory)
{
    makeModel();
    model->didPair(phone("p1"));
    auto first = std::make_shared<FakeSession>();
    auto second = std::make_shared<FakeSession>();
    model->sessionStarted("p1");
    model->enterStandby("p1", first, {});
    model->sessionStarted("p1");
    // Takes the phone's standby place from the first session, which is still open and can still
    // report files.
    model->enterStandby("p1", second, {});

    // Two things must be kept apart here: the counts of the displaced session go into the history,
    // while its departure leaves the second session's place untouched.
    model->leaveStandby("p1", first, {3, 1, 40});
    EXPECT_EQ(model->standbySessions().at("p1"), second); // the newer one still waits
    EXPECT_TRUE(model->standby().count("p1"));
    ASSERT_EQ(model->history().size(), 1u);
    EXPECT_EQ(model->history()[0].photos, 3);
    EXPECT_EQ(model->history()[0].videos, 1);
    EXPECT_EQ(model->history()[0].bytes, 40);
}

// The entry made at leaveStandby had no start, so the history pane listed no
// files for it; it starts when the phone began to sync again.
TEST_F(ModelTest, StandbyHistoryEntryListsItsFiles)
{
    makeModel();
    model->didPair(phone("p1"));
    auto session = std::make_shared<FakeSession>();
    model->sessionStarted("p1");
    model->enterStandby("p1", session, {});
    clock.advance(std::chrono::hours(2)); // waiting on standby is not syncing
    const Date syncFrom = clock.t;
    // Files arrive at syncFrom and 10 seconds later, and the clock then moves on once more, so the
    // session ends 20 seconds after syncFrom.
    for (const char* h : {"a", "b"}) {
        auto a = asset(std::string(64, *h), "p1");
        a.receivedAt = clock.t;
        model->record(a);
        clock.advance(std::chrono::seconds(10));
    }
    model->leaveStandby("p1", session, {2, 0, 200});
    ASSERT_EQ(model->history().size(), 1u);
    // Refers into the history list, so it may be used only until the next entry is added; the
    // later checks read the list anew.
    const HistoryEntry& entry = model->history()[0];
    // The start is the time of the first file, not of the "listen" two hours earlier, which would
    // also have ruined the speed.
    EXPECT_EQ(entry.startedAt, syncFrom);
    const auto files = model->assets(entry);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].hash, std::string(64, 'b'));
    // 200 bytes over those 20 seconds give 10 bytes per second.
    EXPECT_NEAR(*model->averageSpeed("p1"), 200.0 / 20.0, 1e-9);

    // The next standby starts afresh.
    model->sessionStarted("p1");
    model->enterStandby("p1", session, {});
    model->leaveStandby("p1", session, {1, 0, 1});
    // No file was recorded in this round, so the start is the present moment. The start of the
    // round before must not be carried over.
    EXPECT_EQ(model->history()[0].startedAt, clock.t);
}

TEST_F(ModelTest, StandbyWhileAnotherSessionStaysOpen)
{
    makeModel();
    model->didPair(phone("p1"));
    model->sessionStarted("p1");
    model->sessionStarted("p1");
    // Only one of the two sessions goes to standby. The phone stays connected, and history has to
    // wait for the other one to end.
    model->enterStandby("p1", std::make_shared<FakeSession>(), {});
    EXPECT_TRUE(model->connected().count("p1"));
    // Holds both when nothing is pending for the phone and when the pending totals are there with
    // 0 photos.
    EXPECT_FALSE(model->pendingTotals().count("p1") && model->pendingTotals().at("p1").photos != 0);
    EXPECT_TRUE(model->history().empty());
}

// ------------------------------------------------------------------ pairing and devices

TEST_F(ModelTest, PairingTokenIsAcceptedOnceUntilExpiry)
{
    makeModel();
    model->startPairing();
    // The offer's address contains the port, so none can be made until the listener has reported
    // it.
    EXPECT_FALSE(model->pairing()); // no port yet
    model->listenerReady(47813);
    model->startPairing();
    ASSERT_TRUE(model->pairing());
    const std::string token = model->pairing()->token;
    // A wrong token is refused without using up the offer, so a mistaken attempt does not stop the
    // real phone from pairing.
    EXPECT_FALSE(model->consumePairingToken(token + "x"));
    EXPECT_FALSE(model->consumePairingToken("wrong"));
    EXPECT_TRUE(model->pairing());
    // The fixture's offers last 600 seconds: at exactly 600 the token is accepted, and at 601,
    // further down, it is refused.
    clock.advance(600s);
    EXPECT_TRUE(model->consumePairingToken(token)); // the instant of expiry still counts
    EXPECT_FALSE(model->pairing());
    // Accepting the token removed the offer, so the same token cannot pair a second phone.
    EXPECT_FALSE(model->consumePairingToken(token));

    model->startPairing();
    clock.advance(601s);
    EXPECT_FALSE(model->consumePairingToken(model->pairing()->token));
    EXPECT_TRUE(model->pairing()); // a late token leaves the offer
}

TEST_F(ModelTest, ListenerReadyRenewsAShownOffer)
{
    makeModel();
    model->listenerReady(5000);
    // Without an offer on show there is nothing to renew, so the listener's report makes none.
    EXPECT_EQ(offersMade, 0);
    model->setServerError("down");
    model->startPairing();
    // The shown offer still names port 5000, where no phone would get an answer. A new one is made
    // for 5001, and the server error is cleared too.
    model->listenerReady(5001);
    EXPECT_EQ(model->serverPort(), 5001);
    EXPECT_FALSE(model->serverError());
    EXPECT_EQ(model->pairing()->uri, "tavro://pair?p=5001");
}

TEST_F(ModelTest, ConstantTimeEquals)
{
    // Only the results are checked, not the time taken: equal texts, a difference in the last
    // character and a text that is merely a prefix of the other.
    EXPECT_TRUE(AppModel::constantTimeEquals("", ""));
    EXPECT_TRUE(AppModel::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(AppModel::constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(AppModel::constantTimeEquals("abc", "abcd"));
}

TEST_F(ModelTest, DidPairReplacesARepairedPhone)
{
    makeModel();
    model->didPair(phone("p1", "Old"));
    model->didPair(phone("p2", "Other"));
    // Gives the old "p1" a photo count of 1, so that the 0 further down proves that the counters
    // restart.
    model->record(asset(hashOf(1), "p1"));
    model->didPair(phone("p1", "New"));
    ASSERT_EQ(model->devices().size(), 2u);
    // The phone was removed and added at the end, behind "p2", and not changed in place.
    EXPECT_EQ(model->devices()[1].name, "New");
    EXPECT_EQ(model->devices()[1].photos, 0);
    EXPECT_EQ(model->justPaired()->name, "New");
    EXPECT_EQ(decodeDevices(file("devices.json")).size(), 2u);
    model->startPairing();
    // Starting another pairing clears the phone announced last, so the window does not show an old
    // success.
    EXPECT_FALSE(model->justPaired());
}

TEST_F(ModelTest, RemoveAndRenameDevices)
{
    makeModel();
    model->didPair(phone("p1"));
    model->sessionStarted("p1");
    model->enterStandby("p1", std::make_shared<FakeSession>(), {});
    // Puts the phone on standby and in a live session at once, so that removal has to clear every
    // place that knows it.
    model->sessionStarted("p1");
    QSignalSpy removed(model.get(), &AppModel::deviceRemoved);
    model->removeDevice("p1");
    EXPECT_TRUE(model->devices().empty());
    EXPECT_TRUE(model->connected().empty());
    EXPECT_TRUE(model->live().empty());
    EXPECT_TRUE(model->standby().empty());
    EXPECT_TRUE(model->standbySessions().empty());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].toString(), "p1");

    // Deleting the file shows whether a call saves: it can only come back if removeDevice writes
    // it, which it does even for an unknown id.
    std::filesystem::remove(home.support() / "devices.json");
    model->removeDevice("nobody");
    EXPECT_EQ(file("devices.json"), "[]");

    model->didPair(phone("p2", "Before"));
    std::filesystem::remove(home.support() / "devices.json");
    // An empty name and an unknown id are both ignored and not even saved, as the absent file
    // shows.
    model->renameDevice("p2", "");
    model->renameDevice("nobody", "X");
    EXPECT_FALSE(std::filesystem::exists(home.support() / "devices.json"));
    // A single space is a name like any other: it is kept untrimmed and saved.
    model->renameDevice("p2", " ");
    EXPECT_EQ(model->device("p2")->name, " ");
    EXPECT_TRUE(std::filesystem::exists(home.support() / "devices.json"));
}

TEST_F(ModelTest, DeviceForUSB)
{
    makeModel();
    // With no phone paired, a device is made up from the camera name, its id marked with "usb-".
    EXPECT_EQ(model->deviceForUSB("Galaxy").id, "usb-Galaxy");
    EXPECT_EQ(model->deviceForUSB("Galaxy").name, "Galaxy");
    model->didPair(phone("a", "Alpha", "X1"));
    // With a single paired phone, that phone is taken whatever the camera is called.
    EXPECT_EQ(model->deviceForUSB("Nothing alike").id, "a");
    model->didPair(phone("b", "Beta", "Y2"));
    // The camera name contains this phone's model. The next check matches the phone's name
    // instead, ignoring case.
    EXPECT_EQ(model->deviceForUSB("Y2 Phone").id, "b");
    EXPECT_EQ(model->deviceForUSB("beta's phone").id, "b");
    EXPECT_EQ(model->deviceForUSB("bet").id, "b"); // the name contains the camera name
    // When nothing matches among several phones, the first one paired is used.
    EXPECT_EQ(model->deviceForUSB("Unknown").id, "a");
    EXPECT_EQ(model->deviceForUSB("").id, "a");
    EXPECT_FALSE(model->lastSync());
}

// ------------------------------------------------------------------ sync index

TEST_F(ModelTest, RecordRaisesCountersEvenWhenReplacing)
{
    makeModel();
    model->didPair(phone("p1"));
    QSignalSpy count(model.get(), &AppModel::indexCountChanged);
    model->record(asset(hashOf(1), "p1", AssetKind::screenshot, 10));
    // The same hash replaces the entry, so the index count stays 1 and is signalled once. The
    // phone's counters still go up: the screenshot counts as a photo, the video as a video, and
    // the bytes are 10 + 20 = 30.
    model->record(asset(hashOf(1), "p1", AssetKind::video, 20));
    EXPECT_EQ(model->indexCount(), 1);
    EXPECT_EQ(count.count(), 1);
    const auto d = *model->device("p1");
    EXPECT_EQ(d.photos, 1);
    EXPECT_EQ(d.videos, 1);
    EXPECT_EQ(d.bytes, 30);
    // The asset belongs to a phone that is not paired, so the counters of "p1" must stay as they
    // are.
    model->record(asset(hashOf(2), "stranger"));
    EXPECT_EQ(model->device("p1")->bytes, 30);
}

// Name-and-size keys are only added: the replaced entry's key stays.
TEST_F(ModelTest, ReplacedEntryKeepsItsNameSizeKey)
{
    makeModel();
    auto a = asset(hashOf(1), "p1", AssetKind::photo, 10);
    a.name = "IMG_1.JPG";
    model->record(a);
    a.name = "IMG_2.JPG";
    a.size = 20;
    // The same hash with a new name and size: one index entry remains, but there are now two keys,
    // each the name in lower case, a bar and the size.
    model->record(a);
    EXPECT_EQ(model->indexCount(), 1);
    EXPECT_EQ(model->nameSizeKeys().count("img_1.jpg|10"), 1u);
    EXPECT_EQ(model->nameSizeKeys().count("img_2.jpg|20"), 1u);
    EXPECT_EQ(model->nameSizeKeys().count("img_1.jpg|20"), 0u);
    // A reset is what removes the left-over key; recording the asset again then brings back only
    // its present one.
    model->resetIndex();
    EXPECT_EQ(model->nameSizeKeys().count("img_1.jpg|10"), 0u);
    model->record(a);
    EXPECT_EQ(model->nameSizeKeys().count("img_2.jpg|20"), 1u);
}

TEST_F(ModelTest, KnownHashesKeepOrderAndRepeats)
{
    makeModel();
    model->record(asset(hashOf(1), "p1"));
    model->record(asset(hashOf(2), "p1"));
    EXPECT_TRUE(model->knownHashes({}).empty());
    // The answer follows the question: the unknown hash 9 is left out, and 2 appears twice because
    // it was asked twice.
    EXPECT_EQ(model->knownHashes({hashOf(2), hashOf(9), hashOf(1), hashOf(2)}),
              (std::vector<std::string>{hashOf(2), hashOf(1), hashOf(2)}));
    EXPECT_TRUE(model->isIndexed(hashOf(1)));
    EXPECT_FALSE(model->isIndexed(hashOf(9)));
}

TEST_F(ModelTest, AssetsOfAHistoryEntry)
{
    makeModel();
    HistoryEntry e;
    e.deviceID = "p1";
    e.startedAt = clock.t;
    // The entry covers 10 seconds. With the extra second allowed at the end, files received from 0
    // to 11 seconds after the start belong to it, both limits included.
    e.date = clock.t + 10s;
    auto at = [&](int i, Date when, const char* device = "p1") {
        auto a = asset(hashOf(i), device);
        a.receivedAt = when;
        model->record(a);
    };
    at(1, clock.t);               // exactly at the start
    at(2, clock.t + 11s);         // exactly one second after the end
    at(3, clock.t + 11s + 500ms); // too late
    at(4, clock.t - 1s);          // too early
    at(5, clock.t + 5s, "p2");    // other phone
    const auto found = model->assets(e);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].hash, hashOf(2)); // newest first
    EXPECT_EQ(found[1].hash, hashOf(1));
    // Without a start there is no period to search, so the result is empty and not every file of
    // the phone.
    e.startedAt.reset();
    EXPECT_TRUE(model->assets(e).empty());
}

TEST_F(ModelTest, AverageSpeed)
{
    makeModel();
    EXPECT_FALSE(model->averageSpeed("p1"));
    HistoryEntry noStart;
    noStart.deviceID = "p1";
    noStart.bytes = 100;
    // Has bytes but no start, so it has no duration; it must be left out here and in the sum at
    // the end.
    model->addHistory(noStart);
    EXPECT_FALSE(model->averageSpeed("p1"));
    HistoryEntry a = noStart;
    a.date = clock.t + 10s;
    a.startedAt = clock.t;
    a.bytes = 1000;
    HistoryEntry b = noStart;
    b.date = clock.t;
    b.startedAt = clock.t; // counts as 0.001 s
    b.bytes = 1;
    model->addHistory(a);
    model->addHistory(b);
    // Total bytes over total time: 1000 + 1 bytes in 10 + 0.001 seconds, about 100. Averaging the
    // two rates of 100 and 1000 would give 550.
    EXPECT_NEAR(*model->averageSpeed("p1"), 1001 / 10.001, 1e-9);
}

TEST_F(ModelTest, ResetIndex)
{
    makeModel();
    model->didPair(phone("p1"));
    model->record(asset(hashOf(1), "p1"));
    model->resetIndex();
    EXPECT_FALSE(model->isIndexed(hashOf(1)));
    EXPECT_EQ(model->indexCount(), 0);
    EXPECT_TRUE(model->nameSizeKeys().empty());
    EXPECT_EQ(file("index.json"), "{}");
    // Resetting forgets which files are known, but the phone's count of imported photos is a
    // record of the past and stays.
    EXPECT_EQ(model->device("p1")->photos, 1);
}
