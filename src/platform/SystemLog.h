#pragma once
// The system log (syslog), the stand-in for the unified log.

#include <string_view>

namespace tavro {

enum class SystemLogLevel { info, error };

// Writes message under the ident "app.tavro.mac", tagged with the category.
void systemLog(SystemLogLevel level, std::string_view category, std::string_view message);

} // namespace tavro
