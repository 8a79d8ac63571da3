#pragma once
// The steps of the first-launch window: welcome, install, connect,
// destination, ready. Only the navigation bar and a finished pairing move
// between them; "Done" records that onboarding is over and switches to the
// main window. The chosen destination is not kept here: it is read from and
// written to the user's defaults on every access, so the settings window sees
// it at once.

#include "state/Records.h"
#include "ui/views/SettingsLink.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tavro {

class AppModel;
class AppModelBridge;

class OnboardingPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY stepChanged)
    Q_PROPERTY(Trailing trailing READ trailing NOTIFY stepChanged)
    Q_PROPERTY(QString trailingTitle READ trailingTitle NOTIFY stepChanged)
    Q_PROPERTY(bool trailingIsDefault READ trailingIsDefault NOTIFY stepChanged)
    Q_PROPERTY(QString connectedText READ connectedText NOTIFY pairedChanged)
    Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY destinationChanged)
    Q_PROPERTY(QVariantList destinationOptions READ destinationOptions CONSTANT)
public:
    enum Step { welcomePage = 0, installPage = 1, connectPage = 2, destinationPage = 3, readyPage = 4 };
    Q_ENUM(Step)
    // The trailing button of the navigation bar.
    enum class Trailing { continueButton, skipButton, doneButton };
    Q_ENUM(Trailing)

    struct Windows {
        std::function<void(const QString& id)> dismiss;
        std::function<void(const QString& id)> open;
    };

    explicit OnboardingPresenter(QObject* parent = nullptr);
    OnboardingPresenter(AppModel& model, Windows windows, QObject* parent = nullptr);

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);

    // 4 and anything above is the ready page.
    int step() const { return step_; }
    static constexpr int pageCount() { return 5; }
    bool showsBack() const { return step_ > welcomePage && step_ < readyPage; }
    Trailing trailing() const;
    QString trailingTitle() const;
    // Return presses it; "Skip" is never the default.
    bool trailingIsDefault() const { return trailing() != Trailing::skipButton; }

    // The phone paired during onboarding, shown on the destination page.
    const std::optional<PairedDevice>& paired() const { return paired_; }
    // "Connected to <phone>"; empty while no phone paired here.
    QString connectedText() const;

    // The raw value under "destination"; anything unknown reads as "photos".
    QString destination() const;
    void setDestination(const QString& raw);
    // {value, title, detail} for photos, folder and both, in that order.
    QVariantList destinationOptions() const;

    Q_INVOKABLE void advance();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void finish();
    // What the trailing button does on this step.
    Q_INVOKABLE void triggerTrailing();
    // Return: the trailing button when it is the default one.
    Q_INVOKABLE void pressReturn();
    // The pairing panel reported a phone ({id, name}); moves on whatever the step.
    Q_INVOKABLE void panelPaired(const QVariantMap& device);

signals:
    void bridgeChanged();
    void stepChanged();
    void pairedChanged();
    void destinationChanged();

private:
    void attach(AppModel* model);
    void setStep(int step);
    void pairedWith(const PairedDevice& device);
    void modelPaired();

    AppModelBridge* bridge_ = nullptr;
    AppModel* model_ = nullptr;
    Windows windows_;
    QMetaObject::Connection justPaired_;
    SettingsLink settings_;
    int step_ = welcomePage;
    std::optional<PairedDevice> paired_;
};

} // namespace tavro
