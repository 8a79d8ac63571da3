#pragma once
// The environment of the built app started by a test: the test's HOME,
// headless, and no session or system bus (so nothing is advertised).

#include "support/TempHome.h"

#include <QProcessEnvironment>
#include <QString>

namespace tavro::test {

inline QProcessEnvironment appEnvironment(const TempHome& home)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.root().string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home.root() / ".local" / "share").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.root() / ".config").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // No system bus, so no Avahi daemon is reached: the test never advertises on the network.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavro-test-bus");
    return env;
}

} // namespace tavro::test
