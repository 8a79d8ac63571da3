/*
 * Lets a list model follow the bridge's AppModel: attach routes the chosen change signals through
 * throttle_, and a newly attached model refreshes the list at once.
 */
#include "BridgedListModel.h"

#include <utility>

namespace tavro {

BridgedListModel::BridgedListModel(std::vector<ModelLink::Signal> changes, QObject* parent)
    : KeyedListModel(parent), changes_(std::move(changes))
{
}

void BridgedListModel::setBridge(AppModelBridge* bridge)
{
    if (followBridge(bridge_, bridge, &throttle_, this, [this](AppModel* model) { attach(model); }))
        emit bridgeChanged();
}

void BridgedListModel::attach(AppModel* model)
{
    link_.attach(model, this, changes_, [this] { throttle_.request(); });
    // Runs before refresh, so whatever it sets up for the new model is in place when the list is
    // refreshed.
    followed(model);
    refresh();
}

} // namespace tavro
