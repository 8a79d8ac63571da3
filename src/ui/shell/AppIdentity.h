#pragma once
// The names the desktop knows the app by. The desktop file name is the
// installed entry's id, which Wayland compositors take as the windows' app id
// to find the launcher entry and its icon; on X11 the entry's StartupWMClass
// matches the windows' class, the application name, and the windows carry
// the app icon for taskbars that draw a window's own.

namespace tavro {

// Before any window is made.
void applyAppIdentity();

} // namespace tavro
