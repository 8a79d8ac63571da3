#pragma once
// A presenter's tie to the app model: which model it reads (from the bridge
// QML hands it, or given directly by a test) and which of the model's change
// signals make it work its values out again.

#include <QObject>

#include <functional>
#include <initializer_list>
#include <vector>

namespace tavro {

class AppModel;

class ModelLink {
public:
    using Signal = void (AppModel::*)();

    // Follows `model` (nullptr: none), calling onChange on each of the signals.
    void attach(AppModel* model, QObject* receiver, std::initializer_list<Signal> signals_,
                const std::function<void()>& onChange);
    AppModel* model() const { return model_; }

private:
    AppModel* model_ = nullptr;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace tavro
