#pragma once
// logInfo and logError: one line to "tavro.log" in the support folder
// ("2026-01-31T09:05:00Z [INFO] message"), written by a serial writer thread,
// and the same message to the system log. Callable from any thread.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tavro {

struct LogFileTarget;

// While one lives, logged lines also go to "tavro.log" in folder, which is
// made (owner only, flushed into its parent) at the first line; while none
// does, they reach the system log only. The app makes its own first thing
// at start; a test makes one for its home. Of those alive, the one made last
// is used. Any thread.
class LogFile {
public:
    explicit LogFile(std::filesystem::path folder);
    // Returns once the lines queued meanwhile are written and the file is
    // closed (at once after stopLog).
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

private:
    std::shared_ptr<const LogFileTarget> target_;
};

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

} // namespace tavro
