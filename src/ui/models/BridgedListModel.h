#pragma once
// The base of a list model a view makes itself and hands the bridge to:
// it follows the bridge's model (or a model a test gives), works its rows
// out again on the model's change signals it names, paced under the
// bridge like every presenter, and owns the `bridge` property QML sets.
//
// Derive as `public tavro::BridgedListModel`, namespace and all (see
// KeyedListModel.h).

#include "KeyedListModel.h"
#include "ui/views/ModelLink.h"
#include "ui/views/RefreshThrottle.h"

#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavro {

class AppModel;
class AppModelBridge;

class BridgedListModel : public tavro::KeyedListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
public:
    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);

signals:
    void bridgeChanged();

protected:
    // changes: the model's signals after which the rows are worked out again.
    BridgedListModel(std::vector<ModelLink::Signal> changes, QObject* parent);

    // Follows model (nullptr: none) and works the rows out.
    void attach(AppModel* model);
    // What a model follows beyond its change signals, set up by attach
    // before it refreshes.
    virtual void followed(AppModel* model) { (void)model; }
    // Works the rows out again from the model.
    virtual void refresh() = 0;

    AppModel* model() const { return link_.model(); }
    RefreshThrottle& throttle() { return throttle_; }

private:
    AppModelBridge* bridge_ = nullptr;
    std::vector<ModelLink::Signal> changes_;
    ModelLink link_;
    // Under a bridge, the model's changes update the rows at most every interval.
    RefreshThrottle throttle_{[this] { refresh(); }};
};

} // namespace tavro
