#pragma once
// A presenter's tie to the app model: which model it reads (from the bridge
// QML hands it, or given directly by a test) and which of the model's change
// signals make it work its values out again.

#include <QObject>

#include <functional>
#include <vector>

namespace tavro {

class AppModel;
class AppModelBridge;
class RefreshThrottle;

class ModelLink {
public:
    using Signal = void (AppModel::*)();

    // Follows `model` (nullptr: none), calling onChange on each of the signals.
    void attach(AppModel* model, QObject* receiver, const std::vector<Signal>& signals_,
                const std::function<void()>& onChange);
    AppModel* model() const { return model_; }

private:
    AppModel* model_ = nullptr;
    std::vector<QMetaObject::Connection> connections_;
};

// A presenter's setBridge: false when it holds bridge already; else it holds
// bridge, its throttle (nullptr: none) follows it, and attach runs with the
// bridge's model (nullptr without a bridge). context: the presenter.
bool followBridge(AppModelBridge*& held, AppModelBridge* bridge, RefreshThrottle* throttle, QObject* context,
                  const std::function<void(AppModel*)>& attach);

} // namespace tavro
