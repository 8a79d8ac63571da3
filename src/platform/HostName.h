#pragma once
// The name this computer shows to phones: in the pairing address and in the
// handshake replies.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The value of PRETTY_HOSTNAME in the text of a machine-info file (an
// environment-style file with shell quoting); nullopt when it is absent or empty.
std::optional<std::string> prettyHostName(std::string_view machineInfo);

// The system's host name (gethostname); empty when it has none.
std::string systemHostName();

// PRETTY_HOSTNAME from the machine-info file, else the host name, else "Mac".
std::string computerName(const std::filesystem::path& machineInfo = "/etc/machine-info",
                         const std::function<std::string()>& hostName = systemHostName);

} // namespace tavro
