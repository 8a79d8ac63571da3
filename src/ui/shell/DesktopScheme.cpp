/*
 * Chooses dark or light for Appearance. The constructor subscribes to the portal and to the
 * application's palette events, then runs apply for the starting value; later changes run it
 * again.
 */
#include "DesktopScheme.h"

#include "platform/ColorSchemePortal.h"
#include "ui/views/Appearance.h"

#include <QEvent>
#include <QGuiApplication>

namespace tavro {

DesktopScheme::DesktopScheme(Appearance& appearance, const QString& busName, QObject* parent)
    : QObject(parent), appearance_(appearance), portal_(std::make_unique<ColorSchemePortal>(busName))
{
    connect(portal_.get(), &ColorSchemePortal::schemeChanged, this, &DesktopScheme::apply);
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    apply();
}

DesktopScheme::~DesktopScheme() = default;

bool DesktopScheme::paletteIsDark(const QPalette& palette)
{
    // Lightness runs from 0 to 1: #202020 is about 0.13 and dark, #f0f0f0 about 0.94 and light.
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

bool DesktopScheme::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application sees events for other objects too; only the application's own
    // counts.
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        apply();
    return QObject::eventFilter(watched, event);
}

void DesktopScheme::apply()
{
    using Scheme = ColorSchemePortal::Scheme;
    const auto scheme = portal_->scheme();
    // A stated preference wins over the palette.
    if (scheme == Scheme::preferDark)
        appearance_.setDark(true);
    else if (scheme == Scheme::preferLight)
        appearance_.setDark(false);
    else
        appearance_.setDark(paletteIsDark(QGuiApplication::palette()));
}

} // namespace tavro
