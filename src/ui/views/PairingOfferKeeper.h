#pragma once
// Keeps the model's pairing offer alive while at least one pairing panel is
// shown: an offer when the first panel appears, a fresh one every 540 s and on
// every port change, and none once the last panel has gone. Panels count
// themselves in and out, so two panels open at once (onboarding and the main
// window's sheet) never withdraw each other's code.

#include "platform/Timer.h"
#include "state/MacIdentity.h"
#include "state/PairingOffer.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class AppModel;

class PairingOfferKeeper : public QObject {
    Q_OBJECT
public:
    using OfferMaker = std::function<std::optional<PairingOffer>(const MacIdentity&, std::uint16_t, Date)>;

    // Renewed well before the 600 s expiry, so the code on screen always works.
    static constexpr auto kRenewInterval = std::chrono::seconds(540);

    // makeOffer empty: offers come from the model's own maker (startPairing).
    PairingOfferKeeper(AppModel& model, TimerFactory makeTimer, OfferMaker makeOffer, QObject* parent = nullptr);
    ~PairingOfferKeeper() override;

    // A panel appeared / disappeared.
    void panelShown();
    void panelHidden();
    int shownPanels() const { return shown_; }

private:
    void renew();
    void portChanged();
    void startTimer();
    std::optional<PairingOffer> offerForCurrentPort() const;

    AppModel& model_;
    TimerFactory makeTimer_;
    OfferMaker makeOffer_;
    std::unique_ptr<SingleShotTimer> timer_;
    int shown_ = 0;
};

} // namespace tavro
