/*
 * Sets up the Qt application, builds the user interface on the shared model and runs the event
 * loop until something quits it.
 */
#include "platform/QuitSignals.h"
#include "state/AppModel.h"
#include "ui/PlatformWords.h"
#include "ui/TavroApp.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavro");
    QApplication::setOrganizationName("Tavro");
    // Without this Qt would quit when the last window closes, and the model's services would stop
    // with it.
    QApplication::setQuitOnLastWindowClosed(false);
    tavro::PlatformWords::install();
    tavro::quitOnTerminationSignals();
    auto& model = tavro::AppModel::shared();

    tavro::TavroApp tavro(model, QSystemTrayIcon::isSystemTrayAvailable());
    tavro.showLaunchWindows();
    // Once launching has finished: the model's services, then the updater.
    QTimer::singleShot(0, &tavro, [&tavro] { tavro.startServices(); });
    return app.exec();
}
