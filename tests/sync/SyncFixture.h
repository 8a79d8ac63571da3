/*
 * Builds a model and a sync server over it for each test, and waits on them by pumping until a
 * condition holds. SetUp replaces the model's clock, timers, disk and offers and sends photos to a
 * folder in the temporary home; startServer() then waits until the model knows the port. connect()
 * takes a phone through pairing, hello and a first request. TearDown frees the server before the
 * model it was built over.
 */
#pragma once
// A real sync server on 127.0.0.1 (a port of the system's choosing) over a
// real model in a fresh HOME, a fake advertiser, and the test phone.

#include "TestPhone.h"

#include "import/Importer.h"
#include "platform/PhotoLibrary.h"
#include "platform/ServiceAdvertiser.h"
#include "platform/UserDefaults.h"
#include "state/AppModel.h"
#include "state/ImportSettings.h"
#include "state/Log.h"
#include "support/FakeTimer.h"
#include "support/TempHome.h"
#include "support/TestDisk.h"
#include "sync/ServiceThreads.h"
#include "sync/SyncServer.h"

#include <gtest/gtest.h>

#include <asio/ip/address_v4.hpp>

#include <filesystem>
#include <iostream>
#include <mutex>

namespace tavro::test {

// Keeps each advertised record in order. The lock lets a test read while another thread
// advertises, and all() returns a copy that stays valid after the lock is released.
struct FakeAdvertiser : ServiceAdvertiser {
    mutable std::mutex mutex;
    std::vector<ServiceRecord> records;
    void advertise(const ServiceRecord& record) override
    {
        std::lock_guard lock(mutex);
        records.push_back(record);
    }
    std::vector<ServiceRecord> all() const
    {
        std::lock_guard lock(mutex);
        return records;
    }
};

class SyncFixture : public ::testing::Test {
protected:
    TempHome home;
    FakeTimers timers;
    FakeClock clock;
    std::shared_ptr<FakeAdvertiser> advertiser = std::make_shared<FakeAdvertiser>();
    // The server's own; it and its sessions end before these do.
    ServiceThreads threads;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<SyncServer> server;
    std::shared_ptr<Importer> importer; // the server's
    std::filesystem::path folder;
    int offers = 0;

    // The threads the server runs on; a fixture may give it its own.
    virtual ServiceThreads& serverThreads() { return threads; }

    // Called from SetUp and not from a constructor, so an override in a derived fixture takes
    // effect.
    virtual SyncServer::Options options()
    {
        SyncServer::Options o;
        o.bindAddress = asio::ip::address_v4::loopback();
        o.preferredPort = SyncServer::kAnyPort;
        o.advertiser = advertiser;
        o.macName = "Test Mac";
        o.restartDelay = std::chrono::milliseconds(50);
        return o;
    }

    void SetUp() override
    {
        folder = home.root() / "Received";
        AppModel::Environment env;
        env.now = clock.fn();
        env.makeTimer = timers.factory();
        env.disk = tavro::test::sharedTestDisk();
        // Tokens are numbered, not random: the first offer is "token-1", the next "token-2", and
        // the counter tells a test how many were made.
        env.makeOffer = [this](const MacIdentity&, std::uint16_t port, Date now) {
            ++offers;
            return std::optional<PairingOffer>(PairingOffer{"token-" + std::to_string(offers),
                                                            "tavro://pair?p=" + std::to_string(port),
                                                            now + std::chrono::seconds(600)});
        };
        model = std::make_unique<AppModel>(env);
        // Set before the server starts, so that it begins with this destination in place.
        model->defaults().setValue(SettingsKey::destination, "folder");
        model->defaults().setValue(SettingsKey::folderPath, QString::fromStdString(folder.string()));
        startServer(options());
    }

    void startServer(SyncServer::Options o)
    {
        // Copied out now because the options are moved into the server before start() needs the
        // port.
        const auto port = o.preferredPort;
        // Received and filed through the test's disk, which a test may record.
        if (!o.importer)
            o.importer = std::make_shared<Importer>(
                std::make_shared<PhotoLibrary>(PhotoLibrary::standardFolder(), tavro::test::testDisk()));
        importer = o.importer;
        server = std::make_shared<SyncServer>(model->identity(), *model, serverThreads(), std::move(o));
        server->start(port);
        // A failed ASSERT returns from this helper only; a test that calls it directly goes on
        // unless it checks for the failure.
        ASSERT_TRUE(pumpUntil([&] { return model->serverPort().has_value(); }));
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "--- log\n" << log() << "---\n";
        // The result is ignored: a session that stays open delays the end by up to five seconds
        // but does not fail the test.
        if (server)
            pumpUntil([&] { return server->sessionCount() == 0; }, 5s);
        server.reset();
        // The condition is never true, so this pumps for the full 20 ms and lets work left by the
        // server run while the model still exists.
        pumpUntil([] { return false; }, 20ms);
        model.reset();
    }

    std::uint16_t port() const { return model->serverPort().value_or(0); }
    Blob macKey() const { return model->identity().privateKey.publicKeyX963(); }

    void pair(const TestPhone& phone)
    {
        PairedDevice d;
        d.id = phone.id;
        d.name = phone.name;
        d.model = "Pixel 8";
        d.manufacturer = "Google";
        d.publicKey = phone.publicKey();
        d.pairedAt = clock.t;
        // A phone the model already knows is left as it is, so connect() can be used again for a
        // reconnect.
        if (!model->device(phone.id))
            model->didPair(d);
    }

    // Paired, hello done and a first sealed frame ("ping") answered.
    void connect(TestPhone& phone)
    {
        // Comes first so that the model knows the phone's key when its hello arrives.
        pair(phone);
        ASSERT_TRUE(phone.connect(port()));
        auto ok = phone.hello(macKey());
        ASSERT_TRUE(ok && (*ok)["t"] == "hello_ok") << (ok ? ok->dump() : "no answer");
        auto pong = phone.request({{"t", "ping"}});
        ASSERT_TRUE(pong && (*pong)["t"] == "pong");
    }

    std::string log() const
    {
        flushLog();
        return readText(home.support() / "tavro.log");
    }
    bool logHas(const std::string& text, std::chrono::milliseconds timeout = 5s) const
    {
        // Reads the whole log again on each try, as the line may still be on its way. A missing
        // text costs the full timeout, so pass a short one when checking for absence.
        return pumpUntil([&] { return log().find(text) != std::string::npos; }, timeout);
    }
};

} // namespace tavro::test
