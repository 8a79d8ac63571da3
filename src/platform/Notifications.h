#pragma once
// Desktop notifications, behind an interface so the model can be tested
// without a notification service.

#include <QString>

namespace tavro {

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // Shows a notification at once; failures are logged by the implementation.
    virtual void post(const QString& title, const QString& body) = 0;
    // Asks for permission to notify; true when notifications can be shown.
    virtual bool requestAuthorization() = 0;
};

} // namespace tavro
