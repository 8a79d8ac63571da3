#pragma once
// A fresh HOME with its own XDG folders, so tests never touch the user's files.
// Construct one per test (a fixture member); the log goes to its support
// folder while it lives. Settings made after it (an AppModel's,
// UserDefaults::standardFileName()) are in the new HOME.

#include "state/Log.h"
#include "state/SupportFolder.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavro::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path support() const; // the app's support folder
    // Its folders, made through the test disk.
    SupportFolders& folders() const { return *folders_; }
    std::filesystem::path pictures() const;

    // Sets a process-wide temporary HOME before anything reads it.
    static void installProcessHome();

private:
    std::filesystem::path root_;
    std::string oldHome_, oldData_, oldConfig_, oldCache_;
    std::optional<LogFile> log_;
    std::unique_ptr<SupportFolders> folders_;
};

// Reads a whole file as text ("" when missing).
std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

} // namespace tavro::test
