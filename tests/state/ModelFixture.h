/*
 * Builds an AppModel whose surroundings a test controls and can inspect. makeModel() must run
 * first, as model is null until then; it passes environment(), which hands over the fixture's own
 * clock, timers and recorder, so a test moves time or reads posts directly. Results that reach the
 * disk are read back through file().
 */
#pragma once
// A model in a fresh HOME with hand-driven timers, clock and notifications.

#include "platform/Notifications.h"
#include "state/AppModel.h"
#include "support/FakeTimer.h"
#include "support/TempHome.h"
#include "support/TestDisk.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavro::test {

struct RecordingNotifications : NotificationCenter {
    std::vector<std::pair<QString, QString>> posted;
    void post(const QString& title, const QString& body) override { posted.emplace_back(title, body); }
    bool requestAuthorization() override { return true; }
};

// Counts the requests that the model passes on to a waiting session.
struct FakeSession : SyncSessionHandle {
    int syncRequests = 0;
    void requestSync() override { ++syncRequests; }
};

class ModelTest : public ::testing::Test {
protected:
    TempHome home;
    FakeTimers timers;
    FakeClock clock;
    std::shared_ptr<RecordingNotifications> notes = std::make_shared<RecordingNotifications>();
    int offersMade = 0;
    // Declared last, so it is destroyed first, while the members its environment points to are
    // still alive.
    std::unique_ptr<AppModel> model;

    AppModel::Environment environment()
    {
        AppModel::Environment env;
        env.now = clock.fn();
        env.makeTimer = timers.factory();
        env.notifications = notes;
        env.disk = tavro::test::sharedTestDisk();
        env.makeOffer = [this](const MacIdentity&, std::uint16_t port, Date now) {
            // Raised before use, so the first offer's token is "token1" and each later offer has a
            // different one.
            ++offersMade;
            return std::optional<PairingOffer>(PairingOffer{"token" + std::to_string(offersMade),
                                                            "tavro://pair?p=" + std::to_string(port),
                                                            now + std::chrono::seconds(600)});
        };
        return env;
    }

    void makeModel() { model = std::make_unique<AppModel>(environment()); }

    static PairedDevice phone(const std::string& id, const std::string& name = "Pixel",
                              const std::string& model = "Pixel 8")
    {
        PairedDevice d;
        d.id = id;
        d.name = name;
        d.model = model;
        d.manufacturer = "Google";
        d.publicKey = Bytes(65, 4);
        return d;
    }

    static ReceivedAsset asset(const std::string& hash, const std::string& device, AssetKind kind = AssetKind::photo,
                               std::int64_t size = 100)
    {
        ReceivedAsset a;
        a.hash = hash;
        a.size = size;
        // Hashes from small numbers begin with zeros, so those assets share the name IMG_0000.JPG
        // unless a test sets another.
        a.name = "IMG_" + hash.substr(0, 4) + ".JPG";
        a.kind = kind;
        a.deviceID = device;
        return a;
    }

    // A state file as on disk, once the index saver has caught up.
    std::string file(const char* name) const
    {
        // Without a model there is no saver to wait for, and the file is read as it lies.
        if (model)
            model->waitForIndexSave();
        return readText(home.support() / name);
    }
};

} // namespace tavro::test
