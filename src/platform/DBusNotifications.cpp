/*
 * Sends each notification as an asynchronous Notify call and learns from the answer whether to log
 * a failure. The connection, the logger and the missing-service flag sit in a State held by shared
 * pointer, which the object and each pending reply own together. The first missing-service report
 * sets that flag and a successful reply clears it, so repeated posts in between do not repeat the
 * message. requestAuthorization, unlike post, waits for the bus to answer.
 */
#include "DBusNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace tavro {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kDefaultTimeout = -1; // the server's own

} // namespace

struct DBusNotifications::State {
    QDBusConnection connection;
    ErrorLog logError;
    bool missingReported = false;

    void report(const std::string& text)
    {
        if (logError)
            logError(text);
    }
    void reportMissing()
    {
        if (missingReported)
            return;
        missingReported = true;
        report("No notification service on the session bus; notifications are not shown");
    }
};

DBusNotifications::DBusNotifications(QDBusConnection connection, ErrorLog logError)
    : state_(std::make_shared<State>(State{std::move(connection), std::move(logError)}))
{
}

std::shared_ptr<DBusNotifications> DBusNotifications::onSessionBus(ErrorLog logError)
{
    return std::make_shared<DBusNotifications>(QDBusConnection::sessionBus(), std::move(logError));
}

QString DBusNotifications::escapeMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Taken one character at a time, so the ampersand of an entity just written is not escaped
    // again: "a<b" grows from 3 characters to 6.
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

void DBusNotifications::post(const QString& title, const QString& body)
{
    if (!state_->connection.isConnected()) {
        state_->reportMissing();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The 0 replaces no earlier notification, and the icon, actions and hints stay empty. Only the
    // body is escaped; the title goes out as it is.
    call << QString::fromLatin1(kAppName) << 0u << QString() << title << escapeMarkup(body) << QStringList()
         << QVariantMap() << kDefaultTimeout;
    // Has no parent, so it can outlive this object and must delete itself once finished.
    auto* watcher = new QDBusPendingCallWatcher(state_->connection.asyncCall(call));
    // The state, not this object, is captured: the reply may come after we are gone.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [state = state_](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (!w->isError()) {
                             state->missingReported = false;
                             return;
                         }
                         const QDBusError error = w->error();
                         // Both errors mean that nobody is there to show it, which is logged once;
                         // other errors are logged each time.
                         if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected)
                             state->reportMissing();
                         else
                             state->report("Notification not shown: " + error.message().toStdString());
                     });
}

bool DBusNotifications::requestAuthorization()
{
    const bool available = [&] {
        if (!state_->connection.isConnected())
            return false;
        // A running service settles it; the bus is asked for startable ones only when none is
        // registered.
        if (auto* bus = state_->connection.interface(); bus && bus->isServiceRegistered(kService).value())
            return true;
        // This call blocks until the bus answers; an error or an empty reply counts as
        // unavailable.
        const QDBusMessage reply = state_->connection.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().first().toStringList().contains(kService);
    }();
    if (!available)
        state_->reportMissing();
    return available;
}

} // namespace tavro
