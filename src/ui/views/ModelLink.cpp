/*
 * Moves presenters from one bridge or model to the next: the throttle follows the new bridge
 * first, then the presenter's attach runs with that bridge's model.
 */
#include "ModelLink.h"

#include "AppModelBridge.h"
#include "RefreshThrottle.h"
#include "state/AppModel.h"

namespace tavro {

void ModelLink::attach(AppModel* model, QObject* receiver, const std::vector<Signal>& signals_,
                       const std::function<void()>& onChange)
{
    // The old connections go first; otherwise attaching the same model again would run onChange
    // twice for each change.
    for (auto& c : connections_)
        QObject::disconnect(c);
    connections_.clear();
    model_ = model;
    if (model_)
        for (Signal sig : signals_)
            connections_.push_back(QObject::connect(model_, sig, receiver, onChange));
}

bool followBridge(AppModelBridge*& held, AppModelBridge* bridge, RefreshThrottle* throttle, QObject* context,
                  const std::function<void(AppModel*)>& attach)
{
    if (held == bridge)
        return false;
    held = bridge;
    if (throttle)
        throttle->follow(bridge, context);
    attach(bridge ? &bridge->model() : nullptr);
    return true;
}

} // namespace tavro
