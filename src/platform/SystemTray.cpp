/*
 * Finds out whether the desktop has a tray, over D-Bus for StatusNotifier and over X11 for the
 * XEmbed kind, and marks a window to be left out of the taskbar and pager. The X11 functions
 * borrow Qt's own connection and answer false or do nothing without one. The queries wait for
 * their replies, so the calling thread blocks meanwhile.
 */
#include "SystemTray.h"

#include "StatusNotifierWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace tavro {
namespace {

// xcb allocates replies with malloc, so they need free() rather than delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* x11Connection()
{
    // Null before the application object exists, and on platforms other than X11 such as Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name)
{
    // The 0 has the server create an unknown atom, so XCB_ATOM_NONE comes back only when the
    // request failed.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

bool statusNotifierHostRegistered(const QString& busName)
{
    const QDBusConnection bus = busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(busName);
    const QString watcher = QString::fromLatin1(StatusNotifierWatch::kWatcherName);
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Waits at most a second; a timeout or an error arrives as a message of another type and
    // counts as no host.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps the value in a D-Bus variant, so it is unwrapped before the bool is
    // read.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool xembedTrayPresent()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    // The tray of the screen the app runs on owns this selection.
    const xcb_atom_t tray = atom(connection, "_NET_SYSTEM_TRAY_S0");
    if (tray == XCB_ATOM_NONE)
        return false;
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, tray), nullptr));
    return owner && owner->owner != XCB_NONE;
}

void keepOutOfTaskbar(QWindow& window)
{
    xcb_connection_t* connection = x11Connection();
    // Only for a window not yet shown: once it is mapped, the window manager expects state changes
    // as messages, not property writes.
    if (!connection || window.isVisible())
        return;
    // winId() creates the native window if there is none yet.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> states;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes and an atom takes 4, so 12 bytes are 3 atoms. They are kept
        // because the write below replaces the whole list.
        states.assign(held, held + xcb_get_property_value_length(reply.get()) / 4);
    }
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t a = atom(connection, name);
        if (a != XCB_ATOM_NONE && std::find(states.begin(), states.end(), a) == states.end())
            states.push_back(a);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    // xcb buffers requests; without the flush the change could sit unsent.
    xcb_flush(connection);
}

} // namespace tavro
