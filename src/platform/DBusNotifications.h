#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus).

#include "Notifications.h"

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <string>

namespace tavro {

class DBusNotifications : public NotificationCenter {
public:
    // Receives the text of each failure; a missing service is reported once
    // until a notification gets through again.
    using ErrorLog = std::function<void(const std::string&)>;

    explicit DBusNotifications(QDBusConnection connection, ErrorLog logError = {});
    // On the user's session bus.
    static std::shared_ptr<DBusNotifications> onSessionBus(ErrorLog logError = {});

    // Asynchronous: never blocks on the notification service. The body is
    // escaped, as servers may read it as markup.
    void post(const QString& title, const QString& body) override;
    // True when a notification service runs on the bus or can be started by it.
    bool requestAuthorization() override;

    // "&", "<" and ">" as entities.
    static QString escapeMarkup(const QString& text);

    static constexpr const char* kAppName = "Tavro";

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tavro
