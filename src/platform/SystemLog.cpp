/*
 * Sends one syslog entry per call, opening the log on the first, with the category in brackets
 * before the message.
 */
#include "SystemLog.h"

#include <mutex>
#include <string>
#include <syslog.h>

namespace tavro {

void systemLog(SystemLogLevel level, std::string_view category, std::string_view message)
{
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("app.tavro.mac", LOG_PID, LOG_USER); });
    const int priority = level == SystemLogLevel::error ? LOG_ERR : LOG_INFO;
    // A string_view need not end in a zero byte, which %s relies on.
    const std::string cat(category);
    const std::string msg(message);
    // The message is data: never a format string.
    syslog(priority, "[%s] %s", cat.c_str(), msg.c_str());
}

} // namespace tavro
