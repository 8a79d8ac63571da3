// Start-up, persistence and the small system-backed properties of the model.

#include "ModelFixture.h"
#include "support/FakeLoginItem.h"

#include "platform/LoginItem.h"
#include "state/Log.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <sys/stat.h>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

TEST_F(ModelTest, FreshStartIsEmptyAndWritesOnlyTheIdentity)
{
    makeModel();
    EXPECT_EQ(model->indexCount(), 0);
    EXPECT_TRUE(model->devices().empty());
    EXPECT_TRUE(model->history().empty());
    model->start();
    // The log is read from disk below, so its lines have to be written out first.
    flushLog();
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(home.support()))
        files.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"identity.json", "tavro.log"}));
    const std::string log = file("tavro.log");
    EXPECT_NE(log.find("[INFO] Tavro starting. Mac id " + model->identity().id
                       + ", 0 paired device(s), 0 indexed asset(s)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(ModelTest, StartRunsOnce)
{
    int started = 0;
    auto env = environment();
    // The hook has to be in the environment before the model is built from it.
    env.startServices = [&](AppModel&) { ++started; };
    model = std::make_unique<AppModel>(env);
    model->start();
    model->start();
    EXPECT_EQ(started, 1);
}

TEST_F(ModelTest, LoadsStateFilesAndCountsIndex)
{
    makeModel();
    model->didPair(phone("p1"));
    model->record(asset(std::string(64, 'a'), "p1"));
    model->record(asset(std::string(64, 'b'), "p1", AssetKind::video));
    model->saveNow();
    // The first model is gone before the second is made, so the counts below can come only from
    // the files.
    model.reset();
    makeModel();
    ASSERT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(model->devices()[0].photos, 1);
    EXPECT_EQ(model->devices()[0].videos, 1);
    EXPECT_EQ(model->indexCount(), 2);
    EXPECT_TRUE(model->nameSizeKeys().count("img_aaaa.jpg|100"));
}

TEST_F(ModelTest, CorruptIndexIsSetAsideNotOverwritten)
{
    // An array that is never closed, so it cannot be parsed as JSON.
    writeText(home.support() / "index.json", "[oops");
    makeModel();
    EXPECT_EQ(model->indexCount(), 0);
    // This save writes index.json anew. Had the unreadable text not been moved away first, it
    // would be lost here.
    model->saveNow();
    EXPECT_EQ(file("index.json"), "{}");
    bool kept = false;
    // The end of the set-aside name is not fixed, so any file with the prefix counts, provided it
    // still holds the original text. rfind from position 0 tests for a prefix.
    for (const auto& e : fs::directory_iterator(home.support()))
        kept |= e.path().filename().string().rfind("index.json.corrupt-", 0) == 0 && readText(e.path()) == "[oops";
    EXPECT_TRUE(kept);
    flushLog();
    EXPECT_NE(file("tavro.log").find("[ERROR] Could not read index.json: "), std::string::npos);
}

// The save used to restart its 3 s wait with every file, so a steady stream
// of files never saved: it now runs 3 s after the first unsaved change.
TEST_F(ModelTest, IndexIsSavedThreeSecondsAfterTheFirstUnsavedChange)
{
    makeModel();
    model->record(asset(std::string(64, 'a'), "p1"));
    // The timer comes from the fixture's fake, so no real time passes: the test reads the delay
    // asked for and calls fire() itself.
    ASSERT_EQ(timers.made.size(), 1u);
    FakeTimer* timer = timers.made[0];
    EXPECT_EQ(timer->delay(), std::chrono::milliseconds(3000));
    model->record(asset(std::string(64, 'b'), "p1"));
    model->record(asset(std::string(64, 'c'), "p1"));
    EXPECT_EQ(timer->starts(), 1); // not pushed back
    // Three changes are recorded, yet nothing reaches the disk until the timer fires.
    EXPECT_FALSE(fs::exists(home.support() / "index.json"));
    timer->fire();
    EXPECT_EQ(decodeIndex(file("index.json")).size(), 3u);
    // The same save writes the device list. It is empty because no phone was paired, even though
    // the assets name "p1".
    EXPECT_EQ(file("devices.json"), "[]");

    // The next change after a save starts a new wait.
    model->record(asset(std::string(64, 'd'), "p1"));
    // The same timer is started again, which shows that firing cleared the pending state.
    EXPECT_EQ(timer->starts(), 2);
    timer->fire();
    EXPECT_EQ(decodeIndex(file("index.json")).size(), 4u);
}

// Changes made while the saver writes a snapshot stay out of that file and
// reach the next one; the snapshot is never changed under the writer.
TEST_F(ModelTest, ChangesDuringASaveReachTheNextSave)
{
    makeModel();
    // 60 letters and a number from 1000 to 2999 give 2000 different keys of 64 characters, the
    // length of the other hashes used here.
    for (int i = 0; i < 2000; ++i)
        model->record(asset(std::string(60, 'a') + std::to_string(1000 + i), "p1"));
    model->saveNow();
    // Recorded without waiting, so the first save may still be writing. None of these may show up
    // in its file.
    for (int i = 0; i < 2000; ++i)
        model->record(asset(std::string(60, 'b') + std::to_string(1000 + i), "p1"));
    // Waits for the save already asked for. The second batch has only started a fake timer, which
    // nobody fires.
    model->waitForIndexSave();
    const auto first = decodeIndex(file("index.json"));
    EXPECT_EQ(first.size(), 2000u);
    EXPECT_FALSE(first.count(std::string(60, 'b') + "1000"));
    model->saveNow();
    EXPECT_EQ(decodeIndex(file("index.json")).size(), 4000u);
}

namespace {

// Holds every write of the index until let go, and counts them.
class HeldWrites : public std::enable_shared_from_this<HeldWrites> {
public:
    // The returned function holds a shared pointer to this object, so it stays valid however long
    // the saver keeps it. The object must itself be owned by a shared_ptr, or shared_from_this
    // throws.
    IndexSaver::WriteIndex writer()
    {
        return [self = shared_from_this()](const std::filesystem::path& path, const SyncIndex& index) {
            std::unique_lock lock(self->mutex_);
            // Counted before the wait, so waitForWrites can tell that a write has begun while it
            // is still held.
            ++self->started_;
            self->changed_.notify_all();
            self->changed_.wait(lock, [&] { return self->released_; });
            // The file is written without the mutex, so started() and release() need not wait for
            // the disk.
            lock.unlock();
            return writeIndexFile(path, index);
        };
    }
    void waitForWrites(int n)
    {
        std::unique_lock lock(mutex_);
        // One condition variable serves both the held writers and this wait, so each change wakes
        // all of them and each checks its own condition.
        changed_.wait(lock, [&] { return started_ >= n; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        // Never set back, so writes that begin later pass straight through.
        released_ = true;
        changed_.notify_all();
    }
    int started()
    {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    bool released_ = false;
};

} // namespace

// Sixteen phones finishing together write the whole index twice, not sixteen
// times: the saves asked for while one runs happen once, after it, with all
// that the sessions recorded and stamped.
TEST_F(ModelTest, SessionEndsDuringASaveMakeOneMoreSave)
{
    const auto writes = std::make_shared<HeldWrites>();
    // A shared_ptr runs its deleter even for a null pointer, so this releases the writes however
    // the test ends. Without it, a failed assertion would return with a write still blocked.
    const std::shared_ptr<void> letGoAtTheEnd(nullptr, [&](void*) { writes->release(); });
    auto env = environment();
    env.writeIndex = writes->writer();
    model = std::make_unique<AppModel>(env);
    const int phones = 16;
    for (int i = 0; i < phones; ++i) {
        const std::string id = "p" + std::to_string(i);
        model->didPair(phone(id));
        model->sessionStarted(id);
        // 62 letters and a number from 10 to 25 give each phone its own 64-character hash.
        model->record(asset(std::string(62, 'a') + std::to_string(10 + i), id));
    }
    model->sessionEnded("p0", 1, 0, 100);
    writes->waitForWrites(1); // the first save is writing
    // The other fifteen sessions end while the first write is held, so none of their saves can
    // have started yet.
    for (int i = 1; i < phones; ++i)
        model->sessionEnded("p" + std::to_string(i), 1, 0, 100);
    EXPECT_EQ(writes->started(), 1);
    writes->release();
    model->waitForIndexSave();
    // One write for "p0" and one shared by the other fifteen.
    EXPECT_EQ(writes->started(), 2);
    EXPECT_EQ(decodeIndex(file("index.json")).size(), std::size_t(phones));
    const auto devices = decodeDevices(file("devices.json"));
    ASSERT_EQ(devices.size(), std::size_t(phones));
    for (const auto& d : devices)
        EXPECT_TRUE(d.lastSync) << d.id;
    EXPECT_EQ(decodeHistory(file("history.json")).size(), std::size_t(phones));
}

TEST_F(ModelTest, SaveNowCancelsPendingSave)
{
    makeModel();
    model->record(asset(std::string(64, 'a'), "p1"));
    EXPECT_TRUE(model->hasPendingIndexSave());
    // The explicit save covers the waiting change, so the timer has nothing left to do.
    model->saveNow();
    EXPECT_FALSE(model->hasPendingIndexSave());
}

TEST_F(ModelTest, PendingSaveIsFlushedAtQuit)
{
    makeModel();
    model->record(asset(std::string(64, 'a'), "p1"));
    ASSERT_FALSE(fs::exists(home.support() / "index.json"));
    // Called by name because Qt keeps this signal private to QCoreApplication. The direct
    // connection makes the call run at once, without an event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(decodeIndex(file("index.json")).size(), 1u);
}

// Quit ends the services first, within the limit: what their sessions
// record on the way out is in the save that follows, and a start still
// queued behind the quit starts nothing.
TEST_F(ModelTest, QuitEndsTheServicesBeforeItSaves)
{
    int started = 0;
    std::optional<std::chrono::steady_clock::duration> given;
    auto env = environment();
    env.startServices = [&](AppModel&) { ++started; };
    env.stopServices = [&](AppModel& m, std::chrono::steady_clock::time_point deadline) {
        // Kept as the time left when the services are told to stop. A little has already passed
        // since the quit began, so the checks below allow up to a second less than the limit.
        given = deadline - std::chrono::steady_clock::now();
        m.record(asset(std::string(64, 'b'), "p1")); // a session's last file
        // Reports that the services ended in time, which stoppedCleanly() passes on below.
        return true;
    };
    model = std::make_unique<AppModel>(env);
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    // Stops the test if the hook never ran, as the next lines read the optional's value.
    ASSERT_TRUE(given);
    EXPECT_LE(*given, AppModel::kQuitLimit);
    EXPECT_GT(*given, AppModel::kQuitLimit - std::chrono::seconds(1));
    EXPECT_EQ(decodeIndex(file("index.json")).count(std::string(64, 'b')), 1u);
    EXPECT_TRUE(model->stoppedCleanly());
    model->start();
    EXPECT_EQ(started, 0);
}

TEST_F(ModelTest, OnboardingDoneNotifiesEveryAssignment)
{
    makeModel();
    EXPECT_FALSE(model->onboardingDone());
    QSignalSpy spy(model.get(), &AppModel::onboardingDoneChanged);
    model->setOnboardingDone(true);
    model->setOnboardingDone(true);
    // Setting the same value again still notifies, unlike the port and the last error in the final
    // test.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(model->onboardingDone());
}

TEST_F(ModelTest, LaunchAtLoginIsAnAutostartEntry)
{
    makeModel();
    EXPECT_FALSE(model->launchAtLogin());
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(model->launchAtLogin());
    const std::string entry = readText(home.root() / ".config" / "autostart" / "tavro.desktop");
    EXPECT_NE(entry.find("Exec=\""), std::string::npos);
    // The entry is still there but switched off, so the file's existence alone does not count as
    // registered.
    writeText(LoginItem::entryPath(), "[Desktop Entry]\nHidden=true\n");
    EXPECT_FALSE(model->launchAtLogin());
    // Switching off removes even an entry that already reads as off, and leaves no error.
    model->setLaunchAtLogin(false);
    EXPECT_FALSE(fs::exists(LoginItem::entryPath()));
    EXPECT_FALSE(model->lastError());
}

TEST_F(ModelTest, FailedLoginItemChangeShowsError)
{
    makeModel();
    // A file where the autostart folder should be.
    writeText(home.root() / ".config" / "autostart", "x");
    // The entry's folder cannot be made, because its path is taken by a plain file.
    model->setLaunchAtLogin(true);
    ASSERT_TRUE(model->lastError());
    // Only the start is compared, since the rest of the message is the reason for the failure.
    EXPECT_EQ(model->lastError()->rfind("Couldn't change the login item: ", 0), 0u);
}

TEST_F(ModelTest, AutostartEntryThatIsSwitchedOffIsNotRegistered)
{
    makeModel();
    const struct {
        const char* entry;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nExec=sh\n", true},
        {"[Desktop Entry]\nExec=sh\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\nExec=sh\nHidden=true\n", false},
        {"[Desktop Entry]\r\nExec=sh\r\nHidden=true \r\n", false},
        {"[Desktop Entry]\nExec=sh\nX-GNOME-Autostart-enabled=false\n", false},
        // Moved or deleted: it would start nothing.
        {"[Desktop Entry]\nExec=\"/nowhere/bin/tavro\"\n", false},
    };
    for (const auto& c : cases) {
        // The same model is asked after each rewrite, so the answer has to come from the file as
        // it is now, not from an earlier read. The fourth entry adds Windows line ends and a
        // trailing space, which must not hide the "true".
        writeText(LoginItem::entryPath(), c.entry);
        EXPECT_EQ(model->launchAtLogin(), c.enabled) << c.entry;
    }
}

// The switch used to show on while the entry named a deleted checkout; at
// start such an entry now names the running copy.
TEST_F(ModelTest, StartPointsAStaleLoginItemAtTheRunningCopy)
{
    const auto exe = home.root() / "opt" / "bin" / "tavro";
    writeText(exe, "#!/bin/sh\n");
    fs::permissions(exe, fs::perms::owner_all);
    writeText(LoginItem::entryPath(), "[Desktop Entry]\nExec=\"/deleted/checkout/build/src/ui/tavro\"\n");
    auto env = environment();
    env.loginItem = autostartLoginItem(exe);
    model = std::make_unique<AppModel>(env);
    // Building the model leaves the stale entry alone; start() is what rewrites it.
    EXPECT_FALSE(model->launchAtLogin());
    model->start();
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_EQ(LoginItem::program(), exe);
    flushLog();
    EXPECT_NE(readText(home.support() / "tavro.log").find("Login item now starts " + exe.string()), std::string::npos);
}

// The switch used to keep showing the change it asked for even when writing
// or removing the entry failed; every change now notifies so it re-reads.
TEST_F(ModelTest, FailedLoginItemChangeLeavesWhatIsRegistered)
{
    // The test keeps its own pointer to the item, so it can change the outcome while the model is
    // using it.
    auto item = std::make_shared<FakeLoginItem>();
    auto env = environment();
    env.loginItem = item;
    model = std::make_unique<AppModel>(env);
    QSignalSpy changed(model.get(), &AppModel::launchAtLoginChanged);

    item->failure = "Permission denied";
    model->setLaunchAtLogin(true);
    EXPECT_FALSE(model->launchAtLogin()) << "a failed change never reads as on";
    EXPECT_EQ(model->lastError(), "Couldn't change the login item: Permission denied");
    EXPECT_EQ(changed.count(), 1);

    item->failure.reset();
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(model->launchAtLogin());
    item->failure = "Read-only file system";
    model->setLaunchAtLogin(false);
    EXPECT_TRUE(model->launchAtLogin()) << "a failed removal leaves it registered";
    EXPECT_EQ(model->lastError(), "Couldn't change the login item: Read-only file system");
    // The spy counts from the start of the test: the failed switch on, the one that worked and the
    // failed removal.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(ModelTest, ObservedSettersNotifyOnlyOnChange)
{
    makeModel();
    QSignalSpy port(model.get(), &AppModel::serverPortChanged);
    QSignalSpy status(model.get(), &AppModel::statusChanged);
    model->setServerPort(47813);
    model->setServerPort(47813);
    EXPECT_EQ(port.count(), 1);
    model->setLastError("x");
    // Repeating the same error adds no second statusChanged, so a view is not refreshed for
    // nothing.
    model->setLastError("x");
    EXPECT_EQ(status.count(), 1);
}
