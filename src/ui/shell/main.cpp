#include "platform/QuitSignals.h"
#include "state/AppModel.h"
#include "state/Log.h"
#include "state/SupportFolder.h"
#include "ui/shell/AppIdentity.h"
#include "ui/shell/SingleInstance.h"
#include "ui/shell/TavroApp.h"
#include "ui/shell/TrayHost.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/PlatformWords.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    tavro::applyAppIdentity();
    QApplication::setQuitOnLastWindowClosed(false);
    // Every line from here on also goes to the support folder's log.
    tavro::LogFile logFile(tavro::supportFolderPath());

    // A second launch only brings the running app forward, before it touches any state.
    tavro::SingleInstance instance;
    switch (instance.claim()) {
    case tavro::SingleInstance::Claim::first:
        break;
    case tavro::SingleInstance::Claim::forwarded:
        return 0;
    case tavro::SingleInstance::Claim::unreachable:
        std::fputs("Tavro is already running but does not answer.\n", stderr);
        return 1;
    }

    tavro::PlatformWords::install();
    tavro::quitOnTerminationSignals();
    // Never destroyed: a service thread still busy at quit may call into it.
    // Held in a static so that leak checkers see it is still reachable.
    static auto* const kept = new tavro::AppModel(tavro::AppModel::appEnvironment());
    auto& model = *kept;

    // The tray may appear (a panel started after the app) or go away while it runs.
    tavro::TrayHost trayHost({});
    tavro::TavroApp tavro(model, trayHost.available());
    QObject::connect(&trayHost, &tavro::TrayHost::availableChanged, &tavro, &tavro::TavroApp::setTrayShown);
    // The texts that say where Tavro is follow the tray too.
    tavro.bridge().setTrayShown(trayHost.available());
    QObject::connect(&trayHost, &tavro::TrayHost::availableChanged, &tavro.bridge(),
                     &tavro::AppModelBridge::setTrayShown);
    instance.setShowPanel([&tavro] { return tavro.showPanel(); });
    // Once launching has finished: the model's services, then the updater,
    // then the views.
    QTimer::singleShot(0, &tavro, [&tavro] { tavro.launch(); });
    // Quitting (the panel's Quit, SIGTERM, SIGINT) ends the model's services
    // in order as the loop ends; the log writer goes last.
    const int status = app.exec();
    tavro::stopLog();
    if (!model.stoppedCleanly())
        std::_Exit(status); // a thread still at work must not meet the exit-time clean-up
    return status;
}
