#pragma once
// Turns SIGTERM and SIGINT into an orderly QCoreApplication::quit(), so
// aboutToQuit handlers (the pending index save) still run.

namespace tavro {

void quitOnTerminationSignals();

} // namespace tavro
