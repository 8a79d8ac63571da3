/*
 * Starts a dbus-daemon child listening in a temporary folder, reads the address it prints and
 * opens named connections to it. When setup fails the address stays empty, so running() has to be
 * checked before connect(). The names handed out are remembered so that the destructor can close
 * those connections before it kills the daemon.
 */
#pragma once
// A private session bus of our own: its own config, so no service installed
// on this machine can be started on it. Tests put fake services on it.

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace tavro::test {

class PrivateBus {
public:
    PrivateBus()
    {
        const QString config = dir_.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(dir_.path())
                       .toUtf8());
        // Closed before the daemon starts, since buffered bytes might otherwise not be in the file
        // when it is read.
        file.close();
        daemon_.start("dbus-daemon", {"--config-file=" + config, "--print-address", "--nofork"});
        if (!daemon_.waitForStarted(10000))
            return;
        const QDeadlineTimer deadline(10000);
        // Output may come in pieces, so this waits for a whole line; silence for ten seconds
        // leaves the address empty.
        while (!daemon_.canReadLine() && !deadline.hasExpired())
            daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const auto& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }

    bool running() const { return !address_.isEmpty(); }
    // For a child process's DBUS_SESSION_BUS_ADDRESS.
    QString address() const { return address_; }

    QDBusConnection connect(const QString& name)
    {
        // Qt keeps connections by name for the whole process, so each needs its own name.
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace tavro::test
