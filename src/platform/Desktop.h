#pragma once
// The desktop's file manager and URL handlers.

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>

namespace tavro {

// Opens a folder with the desktop's default handler for folders.
void openFolder(const std::filesystem::path& folder);

// Shows a file selected in its folder through the file-manager service
// (org.freedesktop.FileManager1). Returns at once: the answer is awaited on
// the event loop, and on an error (no such service, as where no file manager
// runs) or no answer within the timeout the containing folder is opened
// with the desktop's default handler instead.
void revealFile(const std::filesystem::path& file);

struct RevealOptions {
    // The name of a QDBusConnection already made; empty: the session bus.
    QString busName;
    std::chrono::milliseconds timeout{2000};
    // Opens the containing folder; empty: openFolder.
    std::function<void(const std::filesystem::path&)> openFolder;
};
void revealFileOn(const std::filesystem::path& file, const RevealOptions& options);

} // namespace tavro
