/*
 * Drives the first-launch steps and derives the navigation bar from the current one. A model
 * arrives by constructor or setBridge(), and both use attach() to rewire the settings and the
 * pairing signal. The trailing button runs through triggerTrailing() to advance(), skip() or
 * finish(), while a pairing from the panel or the model ends in pairedWith(). The step and the
 * paired phone survive a change of bridge.
 */
#include "OnboardingPresenter.h"

#include "platform/UserDefaults.h"
#include "state/AppModel.h"
#include "state/ImportSettings.h"
#include "ui/views/AppModelBridge.h"

#include <QCoreApplication>

namespace tavro {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("OnboardingView", text); }

QString description(Destination d)
{
    switch (d) {
    case Destination::photos:
        return tr("Import into your Photos library");
    case Destination::folder:
        return tr("Save original files to Pictures \u203a Vizezed Avov");
    case Destination::both:
        return tr("Import to Photos and keep a copy in the folder");
    }
    return {};
}

} // namespace

OnboardingPresenter::OnboardingPresenter(QObject* parent) : QObject(parent) {}

OnboardingPresenter::OnboardingPresenter(AppModel& model, Windows windows, QObject* parent)
    : OnboardingPresenter(parent)
{
    windows_ = std::move(windows);
    attach(&model);
}

void OnboardingPresenter::setBridge(AppModelBridge* bridge)
{
    if (bridge_ == bridge)
        return;
    bridge_ = bridge;
    // The old callbacks hold the previous bridge, so they go first; without a new bridge both stay
    // empty.
    windows_ = {};
    if (bridge) {
        // The action is looked up when called, so one set on the bridge later still works and an
        // empty one is passed over.
        windows_.dismiss = [bridge](const QString& id) {
            if (bridge->actions().dismissWindow)
                bridge->actions().dismissWindow(id);
        };
        windows_.open = [bridge](const QString& id) {
            if (bridge->actions().openWindow)
                bridge->actions().openWindow(id);
        };
    }
    attach(bridge ? &bridge->model() : nullptr);
    emit bridgeChanged();
}

void OnboardingPresenter::attach(AppModel* model)
{
    // Otherwise the previous model could still move the step, and attaching one model twice would
    // report each pairing twice.
    disconnect(justPaired_);
    model_ = model;
    settings_.attach(model, this, [this](const QString& key) {
        if (key == QLatin1String(SettingsKey::destination))
            emit destinationChanged();
    });
    // The new model's stored destination may differ, so the view is told to read it again without
    // waiting for a key change.
    emit destinationChanged();
    // Only later changes count: a phone paired before the window appeared does not move it.
    if (model_)
        justPaired_ = connect(model_, &AppModel::justPairedChanged, this, &OnboardingPresenter::modelPaired);
}

OnboardingPresenter::Trailing OnboardingPresenter::trailing() const
{
    // Steps 4 and up give "Done", 2 gives "Skip", and 0, 1 and 3 give "Continue".
    if (step_ >= readyPage)
        return Trailing::doneButton;
    if (step_ == connectPage)
        return Trailing::skipButton;
    return Trailing::continueButton;
}

QString OnboardingPresenter::trailingTitle() const
{
    switch (trailing()) {
    case Trailing::continueButton:
        return tr("Continue");
    case Trailing::skipButton:
        return tr("Skip");
    case Trailing::doneButton:
        return tr("Done");
    }
    return {};
}

QString OnboardingPresenter::connectedText() const
{
    if (!paired_)
        return {};
    return tr("Connected to %1").arg(QString::fromStdString(paired_->name));
}

QString OnboardingPresenter::destination() const
{
    // Falls back in two stages: missing settings or a missing entry leaves raw empty, an unknown
    // text leaves value empty, and either way photos is the answer.
    const auto raw = settings_.get() ? settings_.get()->string(SettingsKey::destination) : std::nullopt;
    const auto value = raw ? destinationFromRaw(raw->toStdString()) : std::nullopt;
    return QString::fromUtf8(rawValue(value.value_or(Destination::photos)).data());
}

void OnboardingPresenter::setDestination(const QString& raw)
{
    // Unknown text is dropped without a signal, so this setter never stores a value that
    // destination() would have to replace with photos.
    if (!destinationFromRaw(raw.toStdString()))
        return;
    // valueChanged tells this presenter and every other view of the key.
    if (settings_.get())
        settings_.get()->setValue(SettingsKey::destination, raw);
}

QVariantList OnboardingPresenter::destinationOptions() const
{
    QVariantList options;
    for (Destination d : allDestinations)
        options.append(QVariantMap{
            {"value", QString::fromUtf8(rawValue(d).data())}, {"title", title(d)}, {"detail", description(d)}});
    return options;
}

void OnboardingPresenter::setStep(int step)
{
    if (step_ == step)
        return;
    step_ = step;
    emit stepChanged();
}

void OnboardingPresenter::advance()
{
    // Holds on the connect page, which is left forwards by skip() or a pairing, and on the ready
    // page, where finish() takes over.
    if (trailing() == Trailing::continueButton)
        setStep(step_ + 1);
}

void OnboardingPresenter::goBack()
{
    // Works from steps 1 to 3 only, so the step cannot fall below 0 and the ready page has no way
    // back.
    if (showsBack())
        setStep(step_ - 1);
}

void OnboardingPresenter::skip()
{
    // Pairing is skipped: no phone to show on the next page.
    if (step_ == connectPage)
        setStep(destinationPage);
}

void OnboardingPresenter::finish()
{
    // Before the ready page, or without a model, nothing is recorded and no window changes.
    if (step_ < readyPage || !model_)
        return;
    model_->setOnboardingDone(true);
    model_->requestNotificationAuthorization();
    // A login item the user already has is left as it is. A failure to
    // register shows as the model's last error; the windows switch all the same.
    if (!model_->launchAtLogin())
        model_->setLaunchAtLogin(true);
    if (windows_.dismiss)
        windows_.dismiss(QStringLiteral("onboarding"));
    if (windows_.open)
        windows_.open(QStringLiteral("main"));
}

void OnboardingPresenter::triggerTrailing()
{
    switch (trailing()) {
    case Trailing::continueButton:
        advance();
        break;
    case Trailing::skipButton:
        skip();
        break;
    case Trailing::doneButton:
        finish();
        break;
    }
}

void OnboardingPresenter::pressReturn()
{
    if (trailingIsDefault())
        triggerTrailing();
}

void OnboardingPresenter::panelPaired(const QVariantMap& device)
{
    const std::string id = device.value("id").toString().toStdString();
    // The model's own record is preferred; the fallback built from the panel's map has only an id
    // and a name, but still lets the page move on.
    std::optional<PairedDevice> known = model_ ? model_->device(id) : std::nullopt;
    if (!known) {
        known = PairedDevice{};
        known->id = id;
        known->name = device.value("name").toString().toStdString();
    }
    pairedWith(*known);
}

void OnboardingPresenter::modelPaired()
{
    // A pairing signalled on another page is ignored here, unlike in panelPaired(). The value is
    // tested because the signal alone does not prove that a phone is set.
    if (step_ == connectPage && model_->justPaired())
        pairedWith(*model_->justPaired());
}

void OnboardingPresenter::pairedWith(const PairedDevice& device)
{
    // Both the panel and the model may report one pairing; the second sets the same again.
    const bool changed = !paired_ || paired_->id != device.id || paired_->name != device.name;
    // Stored even when id and name match, as other fields may differ. The comparison has to come
    // first, or the device would be compared with itself.
    paired_ = device;
    if (changed)
        emit pairedChanged();
    // Comes after paired_ is set, so the destination page already finds its connected text when
    // the step changes.
    setStep(destinationPage);
}

} // namespace tavro
