#pragma once
// The symbols the views use, by their system symbol name, each drawn as an SVG
// shipped inside the app: nothing depends on the desktop's icon theme.

#include "state/SyncStatus.h"

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace tavro {

// Every symbol name the views may ask for.
QStringList symbolNames();
// The resource path (":/icons/....svg") of a symbol; empty for an unknown name.
QString symbolFile(const QString& name);
// The symbol drawn in one colour at size by size pixels; a null image for an unknown name.
QImage renderSymbol(const QString& name, const QColor& color, int size);

// The menu-bar icon for a status.
QString menuBarSymbol(SyncStatus status);

// The tray icon: the status's menu-bar symbol in white on a round badge of
// the status's colour. The panel under a tray icon need not follow the
// desktop's scheme (many panels are dark under a light scheme), so the
// badge's colours are mid-light: the badge stands out at least 3:1 from a
// black and from a white panel alike, and the white symbol at least 3:1 from
// the badge.
QColor trayBadgeColor(SyncStatus status);
QImage renderTrayIcon(SyncStatus status, int size);
// The icon theme's name of the status's symbolic icon
// ("app.tavro.tavro-syncing-symbolic"), drawn in one colour for tray hosts
// that take icon names and recolour them to suit their panel.
QString trayIconName(SyncStatus status);
// The badge at the usual tray sizes. It carries the symbolic icon's name
// only where the icon theme has that icon: a host that prefers names would
// otherwise show a missing icon.
QIcon trayIcon(SyncStatus status);
// The round badge's symbol and its colour role ("secondary", "green", "blue", "orange").
QString badgeSymbol(SyncStatus status);
QString badgeColorRole(SyncStatus status);

} // namespace tavro
