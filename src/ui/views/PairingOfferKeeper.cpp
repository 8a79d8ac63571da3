/*
 * Counts the shown panels and ties the model's offer to that count. The first panel starts a
 * single-shot timer that renew arms again each time, and the last one cancels it and clears the
 * offer. Renewals and port changes do nothing while the count is zero.
 */
#include "PairingOfferKeeper.h"

#include "state/AppModel.h"

namespace tavro {

PairingOfferKeeper::PairingOfferKeeper(AppModel& model, TimerFactory makeTimer, OfferMaker makeOffer, QObject* parent)
    : QObject(parent), model_(model), makeTimer_(std::move(makeTimer)), makeOffer_(std::move(makeOffer))
{
    connect(&model_, &AppModel::serverPortChanged, this, &PairingOfferKeeper::portChanged);
}

PairingOfferKeeper::~PairingOfferKeeper() = default;

void PairingOfferKeeper::panelShown()
{
    ++shown_;
    model_.startPairing();
    if (shown_ == 1)
        startTimer();
}

void PairingOfferKeeper::panelHidden()
{
    // An extra hide must not take the count to -1: the next panel would then bring it to 0, not 1,
    // and start no timer.
    if (shown_ == 0)
        return;
    if (--shown_ > 0)
        return;
    if (timer_)
        timer_->cancel();
    model_.clearPairing();
}

void PairingOfferKeeper::startTimer()
{
    if (!makeTimer_)
        return;
    if (!timer_)
        timer_ = makeTimer_();
    timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(kRenewInterval), [this] { renew(); });
}

// Callers check makeOffer_ first, since calling an empty std::function throws.
std::optional<PairingOffer> PairingOfferKeeper::offerForCurrentPort() const
{
    const auto port = model_.serverPort();
    if (!port)
        return std::nullopt;
    return makeOffer_(model_.identity(), *port, model_.now());
}

void PairingOfferKeeper::renew()
{
    if (shown_ == 0)
        return;
    // Only a shown offer is replaced; a withdrawn one stays withdrawn.
    if (model_.pairing()) {
        if (makeOffer_)
            model_.setPairing(offerForCurrentPort());
        else
            model_.startPairing();
    }
    startTimer();
}

// Unlike renew, this does not ask whether an offer stands: losing the port removed it, and a new
// port must bring one back.
void PairingOfferKeeper::portChanged()
{
    if (shown_ == 0)
        return;
    if (makeOffer_)
        model_.setPairing(offerForCurrentPort());
    else if (model_.serverPort())
        model_.startPairing();
    else
        model_.clearPairing();
}

} // namespace tavro
