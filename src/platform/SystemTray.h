#pragma once
// Whether the desktop has a tray, asked of the desktop itself. Qt decides
// once per process, at its first tray icon or question, whether its icons go
// over D-Bus; asking Qt before the desktop's panel has started would leave
// the app with the wrong kind of icon for good.

#include <QDBusConnection>

namespace tavro {

// A StatusNotifier watcher on the bus, with a host that shows the icons.
bool statusNotifierHostRegistered(const QDBusConnection& bus);
// An XEmbed tray on the X display; false off X11.
bool xembedTrayPresent();

} // namespace tavro
