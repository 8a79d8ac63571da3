#include "PortalFolderChooser.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>

namespace tavro {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// Portal responses: the user chose, cancelled, or the dialog ended otherwise.
constexpr uint kChosen = 0;

QDBusConnection busOf(const QString& name)
{
    return name.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name);
}

// The path the portal gives the request for this token: known before the
// call, so its answer cannot arrive before we listen for it.
QString requestPathFor(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(':') ? 1 : 0).replace('.', '_');
    return QStringLiteral("%1/request/%2/%3").arg(QLatin1String(kPortalPath), sender, token);
}

} // namespace

PortalFolderChooser::PortalFolderChooser(QObject* parent) : PortalFolderChooser(Options{}, parent) {}

PortalFolderChooser::PortalFolderChooser(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
}

PortalFolderChooser::~PortalFolderChooser() { stopListening(); }

void PortalFolderChooser::choose(const QString& title, const QString& startFolder, const QString& parentWindow)
{
    if (isOpen()) {
        emit cancelled();
        return;
    }
    QDBusConnection bus = busOf(options_.busName);
    if (!bus.isConnected()) {
        emit unavailable();
        return;
    }
    static std::atomic<int> serial{0};
    const QString token = QStringLiteral("tavro%1").arg(++serial);
    listen(requestPathFor(bus, token));

    QByteArray folder = QFile::encodeName(startFolder);
    folder.append('\0'); // the portal takes a NUL-terminated byte string
    const QVariantMap choices{
        {QStringLiteral("handle_token"), token},    {QStringLiteral("modal"), true},
        {QStringLiteral("directory"), true},        {QStringLiteral("multiple"), false},
        {QStringLiteral("current_folder"), folder},
    };
    auto call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("OpenFile"));
    call << parentWindow << title << choices;
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(options_.requestTimeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // No portal, or one without a FileChooser (no backend offers it).
            stopListening();
            emit unavailable();
            return;
        }
        // Portals before the handle token have a path of their own.
        if (const QString path = reply.value().path(); path != requestPath_) {
            stopListening();
            listen(path);
        }
    });
}

void PortalFolderChooser::listen(const QString& path)
{
    requestPath_ = path;
    listening_ =
        busOf(options_.busName)
            .connect(kPortal, path, kRequest, QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
}

void PortalFolderChooser::stopListening()
{
    if (listening_)
        busOf(options_.busName)
            .disconnect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this,
                        SLOT(responded(uint, QVariantMap)));
    listening_ = false;
    requestPath_.clear();
}

void PortalFolderChooser::responded(uint response, const QVariantMap& results)
{
    stopListening();
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    const QUrl url = uris.isEmpty() ? QUrl() : QUrl(uris.front());
    // Only a local folder is a choice; anything else (a cancel, a dialog
    // closed another way, a file from a portal that ignores "directory")
    // changes nothing.
    if (response == kChosen && url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
        emit chosen(url.toLocalFile());
    else
        emit cancelled();
}

} // namespace tavro
