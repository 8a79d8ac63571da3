#pragma once
// A model in a temporary HOME with a hand-moved clock and hand-fired timers,
// for the view tests.

#include "state/AppModel.h"
#include "support/FakeTimer.h"
#include "support/TempHome.h"
#include "sync/PairingOfferMaker.h"

#include <gtest/gtest.h>

#include <QQuickWindow>

#include <memory>

namespace tavro::test {

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Offscreen has no GPU: draw with the software renderer.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        model = std::make_unique<AppModel>(environment());
    }

    AppModel::Environment environment()
    {
        AppModel::Environment env;
        env.now = clock.fn();
        env.makeTimer = timers.factory();
        env.makeOffer = [this](const MacIdentity& identity, std::uint16_t port, Date now) {
            ++offersMade;
            return PairingOfferMaker::make(identity, port, now);
        };
        return env;
    }

    static PairedDevice device(const std::string& id, const std::string& name, std::optional<Date> lastSync = {})
    {
        PairedDevice d;
        d.id = id;
        d.name = name;
        d.model = "Pixel 8";
        d.manufacturer = "Google";
        d.lastSync = lastSync;
        return d;
    }

    TempHome home;
    FakeClock clock;
    FakeTimers timers;
    int offersMade = 0;
    std::unique_ptr<AppModel> model;
};

class IdleSession : public SyncSessionHandle {
public:
    void requestSync() override { ++requests; }
    int requests = 0;
};

} // namespace tavro::test
