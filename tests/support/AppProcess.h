#pragma once
// Starting the built app as a user would, in a test's own HOME.

#include "support/TempHome.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>

namespace tavro::test {

// The environment of the app in the fresh HOME, drawn by the given Qt platform.
inline QProcessEnvironment appEnvironment(const TempHome& home, const QString& platform = QStringLiteral("offscreen"))
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.root().string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home.root() / ".local" / "share").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.root() / ".config").string()));
    // A runtime folder of the HOME's own, so apps of other tests are not taken
    // for a running instance.
    const std::filesystem::path runtime = home.root() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("QT_QPA_PLATFORM", platform);
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // No system bus, so no Avahi daemon is reached: the test never advertises on the network.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavro-test-bus");
    return env;
}

// Starts the built app (or the given copy of it) with that environment; its
// errors go to the test's.
inline bool startApp(QProcess& app, const QProcessEnvironment& env,
                     const QString& program = QStringLiteral(TAVRO_BINARY_DIR "/src/ui/tavro"))
{
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(program, {});
    return app.waitForStarted(5000);
}

} // namespace tavro::test
