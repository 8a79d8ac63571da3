/*
 * Answers whether a tray is there, from one look at construction and then on each bus change or
 * timer tick. The first look sends no signal, so callers read available() once; after that
 * availableChanged comes only when the answer differs.
 */
#include "TrayHost.h"

#include "platform/StatusNotifierWatch.h"
#include "platform/SystemTray.h"

namespace tavro {

TrayHost::TrayHost(Environment env, QObject* parent) : QObject(parent), env_(std::move(env))
{
    if (!env_.hasStatusNotifierHost)
        env_.hasStatusNotifierHost = [bus = env_.busName] { return statusNotifierHostRegistered(bus); };
    if (!env_.hasXEmbedTray)
        env_.hasXEmbedTray = [] { return xembedTrayPresent(); };
    timer_ = env_.makeTimer();
    available_ = look();
    watch_ = std::make_unique<StatusNotifierWatch>(env_.busName);
    connect(watch_.get(), &StatusNotifierWatch::changed, this, &TrayHost::recheck);
    timer_->start(kRecheck, [this] { recheck(); });
}

TrayHost::~TrayHost() = default;

bool TrayHost::look()
{
    // Once a kind is settled it stays, even while its tray is gone: after a StatusNotifier host
    // leaves, an XEmbed tray alone still gives false.
    if (kind_)
        return *kind_ == Kind::statusNotifier ? env_.hasStatusNotifierHost() : env_.hasXEmbedTray();
    // The app makes its first icon as soon as this says yes; Qt then takes
    // D-Bus exactly when a StatusNotifier host is there.
    if (env_.hasStatusNotifierHost())
        kind_ = Kind::statusNotifier;
    else if (env_.hasXEmbedTray())
        kind_ = Kind::xembed;
    return kind_.has_value();
}

void TrayHost::recheck()
{
    // The timer fires once per start, so every recheck, also one caused by the bus, begins a new
    // wait.
    timer_->start(kRecheck, [this] { recheck(); });
    const bool now = look();
    if (now == available_)
        return;
    available_ = now;
    emit availableChanged(available_);
}

} // namespace tavro
