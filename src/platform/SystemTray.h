#pragma once
// Whether the desktop has a tray, asked of the desktop itself. Qt decides
// once per process, at its first tray icon or question, whether its icons go
// over D-Bus; asking Qt before the desktop's panel has started would leave
// the app with the wrong kind of icon for good.

#include <QString>

class QWindow;

namespace tavro {

// A StatusNotifier watcher on the bus, with a host that shows the icons.
// busName: the name of a QDBusConnection already made; empty: the session bus.
bool statusNotifierHostRegistered(const QString& busName = {});
// An XEmbed tray on the X display; false off X11.
bool xembedTrayPresent();

// Keeps a hidden window out of the taskbar and the window switcher when it
// is next shown (X11: skip-taskbar and skip-pager, which Qt keeps when it
// maps the window). Call it before each show: a window manager drops these
// states when the window is hidden. Does nothing off X11.
void keepOutOfTaskbar(QWindow& window);

} // namespace tavro
