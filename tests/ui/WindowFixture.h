#pragma once
// The app's windows over a model in a temporary HOME: a bridge whose timers
// the test fires (the minute's tick of relative times among them), phones on
// USB as the test lists them, and a QML engine with the app's module.

#include "FixtureUSB.h"
#include "PaneFixture.h"
#include "sync/PairingOfferMaker.h"
#include "ui/shell/WindowRouter.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/QmlSetup.h"

#include <QQmlEngine>

#include <memory>

namespace tavro::test {

class WindowFixture : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        AppModelBridge::Environment env;
        env.makeTimer = timers.factory();
        env.makeOffer = [](const MacIdentity& identity, std::uint16_t port, Date now) {
            return PairingOfferMaker::make(identity, port, now);
        };
        bridge = std::make_unique<AppModelBridge>(*model, std::move(env));
        bridge->setUSBSource(&usb);
        registerQmlTypes();
        engine = std::make_unique<QQmlEngine>();
        prepareEngine(*engine);
        router = std::make_unique<WindowRouter>(*engine, *bridge);
    }
    void TearDown() override
    {
        // Open windows go first, then the engine that made them.
        router.reset();
        engine.reset();
        PaneFixture::TearDown();
    }

    FixtureUSB usb;
    std::unique_ptr<AppModelBridge> bridge;
    std::unique_ptr<QQmlEngine> engine;
    // Opens the app's windows by id, as the app does.
    std::unique_ptr<WindowRouter> router;
};

} // namespace tavro::test
