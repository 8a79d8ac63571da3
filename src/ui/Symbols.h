#pragma once
// The symbols the views use, by their system symbol name, each drawn as an SVG
// shipped inside the app: nothing depends on the desktop's icon theme.

#include "state/SyncStatus.h"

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
// The same as an icon with the usual menu-bar sizes.
QIcon symbolIcon(const QString& name, const QColor& color);

// The menu-bar icon for a status.
QString menuBarSymbol(SyncStatus status);
// The round badge's symbol and its colour role ("secondary", "green", "blue", "orange").
QString badgeSymbol(SyncStatus status);
QString badgeColorRole(SyncStatus status);

} // namespace tavro
