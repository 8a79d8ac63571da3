/*
 * Backs the advanced settings: the index count, the log file and a reset in two steps. The
 * constructor and setBridge() both hand the model to attach(), and later code reaches it through
 * link_. askToReset() only raises a flag; confirmReset() does the work while that flag is up.
 */
#include "AdvancedSettingsPresenter.h"

#include "platform/Desktop.h"
#include "state/AppModel.h"
#include "state/DisplayHelpers.h"
#include "state/SupportFolder.h"
#include "ui/views/AppModelBridge.h"

namespace tavro {

AdvancedSettingsPresenter::AdvancedSettingsPresenter(QObject* parent)
    : QObject(parent), reveal_([](const std::filesystem::path& file) { revealFile(file); })
{
}

AdvancedSettingsPresenter::AdvancedSettingsPresenter(AppModel& model, Reveal reveal, QObject* parent)
    : QObject(parent), reveal_(std::move(reveal))
{
    attach(&model);
}

void AdvancedSettingsPresenter::setBridge(AppModelBridge* bridge)
{
    if (followBridge(bridge_, bridge, &refresh_, this, [this](AppModel* model) { attach(model); }))
        emit bridgeChanged();
}

void AdvancedSettingsPresenter::attach(AppModel* model)
{
    link_.attach(model, this, {&AppModel::indexCountChanged}, [this] { refresh_.request(); });
    // Another model may bring another count without signalling a change, so this is emitted
    // directly and not left to the throttle.
    emit indexCountChanged();
}

QString AdvancedSettingsPresenter::indexCountText() const
{
    return integerText(link_.model() ? link_.model()->indexCount() : 0);
}

std::filesystem::path AdvancedSettingsPresenter::logFile() { return supportFolderPath() / "tavro.log"; }

void AdvancedSettingsPresenter::showLogs()
{
    if (reveal_)
        reveal_(logFile());
}

void AdvancedSettingsPresenter::askToReset() { setConfirmingReset(true); }

void AdvancedSettingsPresenter::confirmReset()
{
    // Without an open question nothing happens. The flag is lowered before the reset, so a second
    // confirm, even one arriving during the reset, stops here.
    if (!confirmingReset_)
        return;
    setConfirmingReset(false);
    if (AppModel* model = link_.model())
        model->resetIndex();
    refresh_.showUserChange();
}

void AdvancedSettingsPresenter::cancelReset() { setConfirmingReset(false); }

void AdvancedSettingsPresenter::setConfirmingReset(bool value)
{
    if (confirmingReset_ == value)
        return;
    confirmingReset_ = value;
    emit confirmingResetChanged();
}

} // namespace tavro
