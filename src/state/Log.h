#pragma once
// logInfo and logError: one line to "tavro.log" in the support folder
// ("2026-01-31T09:05:00Z [INFO] message"), written by a serial writer thread,
// and the same message to the system log. Callable from any thread.

#include <chrono>
#include <string>
#include <string_view>

namespace tavro {

void logInfo(std::string_view message);
void logError(std::string_view message);

// The file half, without the system log (tests and tools).
// Control characters are escaped so data can never forge a line.
std::string escapeLogMessage(std::string_view message);

// Waits until every queued line is in the file.
void flushLog();
// The end of the process: waits at most limit for the queued lines, then
// stops the writer thread. Later lines reach the system log only.
void stopLog(std::chrono::milliseconds limit = std::chrono::seconds(2));
// Closes the file so the next line opens it again with the size check (tests).
void resetLogForTesting();

} // namespace tavro
