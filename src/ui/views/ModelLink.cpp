#include "ModelLink.h"

#include "state/AppModel.h"

namespace tavro {

void ModelLink::attach(AppModel* model, QObject* receiver, std::initializer_list<Signal> signals_,
                       const std::function<void()>& onChange)
{
    for (auto& c : connections_)
        QObject::disconnect(c);
    connections_.clear();
    model_ = model;
    if (model_)
        for (Signal sig : signals_)
            connections_.push_back(QObject::connect(model_, sig, receiver, onChange));
}

} // namespace tavro
