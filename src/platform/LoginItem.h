#pragma once
// Start at login: an XDG autostart entry "tavro.desktop" in the config folder's
// "autostart". Enabled means the entry exists and is not Hidden=true.

#include <filesystem>
#include <optional>
#include <string>

namespace tavro {

class LoginItem {
public:
    static std::filesystem::path entryPath();
    static bool isEnabled();
    // Returns an error description on failure.
    static std::optional<std::string> setEnabled(bool enabled, const std::string& executable);
};

} // namespace tavro
