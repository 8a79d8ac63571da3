#include "platform/QuitSignals.h"
#include "state/AppModel.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavro");
    QApplication::setOrganizationName("Tavro");
    QApplication::setQuitOnLastWindowClosed(false);
    tavro::quitOnTerminationSignals();
    auto& model = tavro::AppModel::shared();
    model.start();
    return app.exec();
}
