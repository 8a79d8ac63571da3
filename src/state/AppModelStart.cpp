// The one place where the model meets the services it owns: the app's
// environment, which starts the sync server and the USB importer.

#include "AppModel.h"
#include "Log.h"
#include "SupportFolder.h"
#include "import/Importer.h"
#include "import/InFlightUploads.h"
#include "import/USBImporter.h"
#include "platform/CameraThread.h"
#include "platform/DBusNotifications.h"
#include "platform/DescriptorLimit.h"
#include "platform/Disk.h"
#include "platform/MainThread.h"
#include "platform/PhotoLibrary.h"
#include "sync/PairingOfferMaker.h"
#include "sync/ServiceThreads.h"
#include "sync/SyncServer.h"

#include <QCoreApplication>

namespace tavro {

AppModel::Environment AppModel::appEnvironment()
{
    AppModel::Environment env;
    env.makeOffer = [](const MacIdentity& identity, std::uint16_t port, Date now) {
        return PairingOfferMaker::make(identity, port, now);
    };
    env.notifications = DBusNotifications::onSessionBus([](const std::string& error) { logError(error); });
    // One disk for everything that files or receives, so that they share
    // their folder flushes, and one library, so that every change to it goes
    // through its one worker.
    env.disk = std::make_shared<Disk>();
    // What the library repairs (a damaged catalog, a crash's leftovers) is told in the log.
    env.library = std::make_shared<PhotoLibrary>(
        PhotoLibrary::standardFolder(), *env.disk,
        PhotoLibrary::Log{[](std::string_view line) { logInfo(line); }, [](std::string_view line) { logError(line); }});
    env.folders = std::make_shared<SupportFolders>(*env.disk);
    // The sync service's threads, made as the services start. Never
    // destroyed: a thread still busy at quit goes on using them.
    auto threads = std::make_shared<ServiceThreads*>(nullptr);
    env.startServices = [threads, library = env.library, folders = env.folders](AppModel& model) {
        // Connections from anyone on the network must not run the process out of descriptors.
        raiseDescriptorLimit();
        SyncServer::Options options;
        // A phone paired while 47813 was taken knows that other port.
        options.lastPort = model.lastPort();
        options.importer = std::make_shared<Importer>(library, folders);
        *threads = new ServiceThreads();
        auto server = std::make_shared<SyncServer>(model.identity(), model, **threads, std::move(options));
        model.setServer(server);
        server->start(SyncServer::kPreferredPort);
        // One set of hashes being received for both intake paths.
        auto inFlight = server->inFlight();
        USBImporter::Options usbOptions;
        usbOptions.importer = std::make_shared<Importer>(library, folders);
        auto usb = std::make_shared<USBImporter>(model, inFlight, std::move(usbOptions));
        model.setUSB(usb);
        usb->start();
    };
    env.stopServices = [threads, folders = env.folders](AppModel& model,
                                                        std::chrono::steady_clock::time_point deadline) {
        const auto& server = model.server();
        const auto& usb = model.usb();
        // Nothing new: no connection is taken, no session goes on, no USB run.
        if (server)
            server->stop();
        if (usb)
            usb->shutDown();
        // Their last calls into the model (a file recorded, a session's end)
        // are served while they wind down; a worker still filing or
        // hashing is given until the deadline.
        serveMainThreadUntil([&] { return (!server || server->sessionCount() == 0) && (!usb || usb->runsEnded()); },
                             deadline);
        // No upload begins any more: the maker of spare files, idle or in one
        // short call, ends before the workers, whose wait could use up its time.
        folders->incomingSpares().stop(deadline);
        bool clean = true;
        if (server && *threads)
            clean = (*threads)->stop(deadline) == 0;
        if (usb)
            clean = usb->runsEnded() && CameraThread::process().stop(deadline) && clean;
        return clean;
    };
    return env;
}

} // namespace tavro
