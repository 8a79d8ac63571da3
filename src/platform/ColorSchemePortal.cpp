/*
 * Keeps the latest known scheme by asking the portal once and listening for its changes. Both
 * paths end in setScheme, which unwraps and maps the value, stores it and signals when it differs.
 * Replies and signals arrive through the event loop, so scheme() is still empty when the
 * constructor returns.
 */
#include "ColorSchemePortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tavro {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read answers a variant inside a variant; the signal a plain one.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

ColorSchemePortal::ColorSchemePortal(const QString& busName, QObject* parent) : QObject(parent)
{
    QDBusConnection bus = busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(busName);
    if (!bus.isConnected())
        return;
    // The slot's QDBusVariant must be a known type before it is connected.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the value is read, so a change made between the two is not missed.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    // As a child of this object the watcher dies with it, so no late answer reaches a destroyed
    // object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // A change that came in meanwhile is newer than this answer.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && !scheme_)
            setScheme(reply.arguments().constFirst());
    });
}

void ColorSchemePortal::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    if (nameSpace == kNamespace && key == kKey)
        setScheme(value.variant());
}

void ColorSchemePortal::setScheme(const QVariant& value)
{
    bool ok = false;
    const uint raw = unwrap(value).toUInt(&ok);
    // A value that does not convert to a number leaves the last known scheme in place.
    if (!ok)
        return;
    // 1 gives preferDark and 2 preferLight; 0 and any other number, such as 7, count as
    // noPreference.
    const Scheme scheme = raw == 1 ? Scheme::preferDark : raw == 2 ? Scheme::preferLight : Scheme::noPreference;
    // scheme_ starts empty, so the first answer signals even when it is noPreference.
    if (scheme_ == scheme)
        return;
    scheme_ = scheme;
    emit schemeChanged();
}

} // namespace tavro
