#pragma once
// Start at login: an XDG autostart entry "tavro.desktop" in the config folder's
// "autostart". Switched on means the entry exists and neither hides itself
// (Hidden=true) nor is switched off (X-GNOME-Autostart-enabled=false);
// enabled means switched on and the program it starts exists, since an entry
// left behind by a moved or deleted copy of the app starts nothing.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavro {

class LoginItem {
public:
    static std::filesystem::path entryPath();
    static bool isEnabled();
    static bool isSwitchedOn();
    // The program the entry starts: the first word of its Exec line, unquoted,
    // looked up on PATH when it has no slash; nullopt without an entry or Exec.
    static std::optional<std::filesystem::path> program();
    // Returns an error description on failure.
    static std::optional<std::string> setEnabled(bool enabled, const std::string& executable);
};

// A program file that exists and may be run.
bool isRunnableProgram(const std::filesystem::path& program);
// Whether executable is an installed copy of the app: it sits in a prefix's
// bin/ beside that prefix's desktop entry (share/applications/<app id>.desktop).
bool isInstalledProgram(const std::filesystem::path& executable);

// The registration as the model sees it, so a failing one can stand in for tests.
class LoginItemService {
public:
    // What the check at start did.
    struct Repair {
        // The entry now starts this program.
        std::optional<std::string> rewrittenTo;
        std::optional<std::string> error;
    };

    virtual ~LoginItemService() = default;
    // What is registered now, read afresh.
    virtual bool isEnabled() const = 0;
    // Returns an error description on failure.
    virtual std::optional<std::string> setEnabled(bool enabled) = 0;
    // At start: a registration the user left on that starts a program that is
    // gone, or another copy of the app while this one is installed, is
    // rewritten to start this one.
    virtual Repair repairAtStart() { return {}; }
};

// The autostart entry that starts executable; empty: the running one.
std::shared_ptr<LoginItemService> autostartLoginItem(std::filesystem::path executable = {});

} // namespace tavro
