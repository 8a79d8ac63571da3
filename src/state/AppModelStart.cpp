// The one place where the model meets the services it owns: the shared
// model's environment, and starting the sync server and the USB importer.

#include "AppModel.h"
#include "Log.h"
#include "platform/DBusNotifications.h"
#include "sync/PairingOffer.h"

#include <QCoreApplication>

namespace tavro {
namespace {

AppModel::Environment realEnvironment()
{
    AppModel::Environment env;
    env.makeOffer = [](const MacIdentity& identity, std::uint16_t port, Date now) {
        return PairingOffer::make(identity, port, now);
    };
    env.notifications = DBusNotifications::onSessionBus([](const std::string& error) { logError(error); });
    // The server and the USB importer are started here once they exist.
    env.startServices = [](AppModel&) {};
    return env;
}

} // namespace

AppModel& AppModel::shared()
{
    static AppModel* model = new AppModel(realEnvironment());
    return *model;
}

} // namespace tavro
