/*
 * Holds one panel's place in the keeper's count and passes on the model's pairing news. The shown
 * flag drives the count, and attach carries it over from one keeper to the next. With no keeper
 * the flag is only stored.
 */
#include "PairingPanelPresenter.h"

#include "AppModelBridge.h"
#include "ModelLink.h"
#include "PairingOfferKeeper.h"
#include "state/AppModel.h"

namespace tavro {

PairingPanelPresenter::PairingPanelPresenter(QObject* parent) : QObject(parent) {}

PairingPanelPresenter::PairingPanelPresenter(AppModel& model, PairingOfferKeeper& keeper, QObject* parent)
    : QObject(parent)
{
    attach(&model, &keeper);
}

// Counts a shown panel out, or the keeper would go on renewing an offer for a panel that is gone.
PairingPanelPresenter::~PairingPanelPresenter() { setShown(false); }

void PairingPanelPresenter::setBridge(AppModelBridge* bridge)
{
    if (followBridge(bridge_, bridge, nullptr, this,
                     [this, bridge](AppModel* model) { attach(model, bridge ? &bridge->pairingKeeper() : nullptr); }))
        emit bridgeChanged();
}

void PairingPanelPresenter::attach(AppModel* model, PairingOfferKeeper* keeper)
{
    const bool wasShown = shown_;
    // The old keeper must be counted out before keeper_ changes, and the new one counted in after
    // it. A shown panel therefore emits shownChanged twice here.
    setShown(false);
    disconnect(connection_);
    model_ = model;
    keeper_ = keeper;
    if (model_)
        connection_ = connect(model_, &AppModel::justPairedChanged, this, &PairingPanelPresenter::justPairedChanged);
    setShown(wasShown);
}

void PairingPanelPresenter::setShown(bool shown)
{
    if (shown_ == shown)
        return;
    if (!keeper_) {
        // Remembered until a model is attached.
        shown_ = shown;
        emit shownChanged();
        return;
    }
    shown_ = shown;
    if (shown)
        keeper_->panelShown();
    else
        keeper_->panelHidden();
    emit shownChanged();
}

void PairingPanelPresenter::justPairedChanged()
{
    // The signal also comes when justPaired is empty, which is no pairing to report.
    if (!shown_ || !model_ || !model_->justPaired())
        return;
    const auto& d = *model_->justPaired();
    emit paired(QVariantMap{{"id", QString::fromStdString(d.id)}, {"name", QString::fromStdString(d.name)}});
}

} // namespace tavro
