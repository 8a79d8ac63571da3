#include "AppIdentity.h"

#include "BuildInfo.h"

#include <QGuiApplication>
#include <QIcon>

namespace tavro {

void applyAppIdentity()
{
    QGuiApplication::setApplicationName(QStringLiteral("Tavro"));
    QGuiApplication::setOrganizationName(QStringLiteral("Tavro"));
    QGuiApplication::setDesktopFileName(QStringLiteral(TAVRO_APP_ID));
    // X11 taskbars draw the window's own icon.
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/app/tavro.svg")));
}

} // namespace tavro
