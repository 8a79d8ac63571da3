/*
 * Opens folders through the desktop's URL handler and asks the file manager over D-Bus to select a
 * file. revealFileOn sends the request and returns; a handler on the reply opens the containing
 * folder when the request fails. Without a bus connection the folder is opened straight away.
 */
#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>

namespace tavro {

void openFolder(const std::filesystem::path& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

void revealFile(const std::filesystem::path& file) { revealFileOn(file, {}); }

void revealFileOn(const std::filesystem::path& file, const RevealOptions& options)
{
    auto fallback = options.openFolder ? options.openFolder : openFolder;
    const auto folder = file.parent_path();
    const QDBusConnection bus =
        options.busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(options.busName);
    // An unknown busName gives an unconnected QDBusConnection too, so it takes this path.
    if (!bus.isConnected()) {
        fallback(folder);
        return;
    }
    auto msg = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                              "org.freedesktop.FileManager1", "ShowItems");
    msg << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    // A sent call is not a shown file: only the service's answer tells. No
    // answer in time comes back as an error too.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, static_cast<int>(options.timeout.count())));
    // Captured by value, as the function has returned and options may be gone when the answer
    // comes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, fallback, folder] {
        if (watcher->isError())
            fallback(folder);
        watcher->deleteLater();
    });
}

} // namespace tavro
