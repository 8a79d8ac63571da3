#pragma once
// One pairing panel: counts itself in with the offer keeper while shown and
// reports the phone that pairs meanwhile.

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tavro {

class AppModel;
class AppModelBridge;
class PairingOfferKeeper;

class PairingPanelPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
public:
    explicit PairingPanelPresenter(QObject* parent = nullptr);
    PairingPanelPresenter(AppModel& model, PairingOfferKeeper& keeper, QObject* parent = nullptr);
    ~PairingPanelPresenter() override;

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);
    bool shown() const { return shown_; }
    void setShown(bool shown);

signals:
    void bridgeChanged();
    void shownChanged();
    // A phone paired while the panel was shown: its id and name.
    void paired(const QVariantMap& device);

private:
    void attach(AppModel* model, PairingOfferKeeper* keeper);
    void justPairedChanged();

    AppModelBridge* bridge_ = nullptr;
    AppModel* model_ = nullptr;
    PairingOfferKeeper* keeper_ = nullptr;
    QMetaObject::Connection connection_;
    bool shown_ = false;
};

} // namespace tavro
