#pragma once
// Start at login: an XDG autostart entry "tavro.desktop" in the config folder's
// "autostart". Enabled means the entry exists and neither hides itself
// (Hidden=true) nor is switched off (X-GNOME-Autostart-enabled=false).

#include <filesystem>
#include <memory>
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

// The registration as the model sees it, so a failing one can stand in for tests.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    // What is registered now, read afresh.
    virtual bool isEnabled() const = 0;
    // Returns an error description on failure.
    virtual std::optional<std::string> setEnabled(bool enabled) = 0;
};

// The autostart entry that starts the running executable.
std::shared_ptr<LoginItemService> autostartLoginItem();

} // namespace tavro
