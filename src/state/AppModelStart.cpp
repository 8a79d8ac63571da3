// The one place where the model meets the services it owns: the shared
// model's environment, and starting the sync server and the USB importer.

#include "AppModel.h"
#include "Log.h"
#include "import/InFlightUploads.h"
#include "import/USBImporter.h"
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
    // The USB importer starts here; the sync server joins it once it exists.
    env.startServices = [](AppModel& model) {
        // One set of hashes being received for both intake paths: the sync
        // server is to be given this same set.
        auto inFlight = std::make_shared<InFlightUploads>();
        auto usb = std::make_shared<USBImporter>(model, inFlight);
        model.setUSB(usb);
        usb->start();
    };
    return env;
}

} // namespace

AppModel& AppModel::shared()
{
    static AppModel* model = new AppModel(realEnvironment());
    return *model;
}

} // namespace tavro
