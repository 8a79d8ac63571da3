#pragma once
// The desktop's file manager and URL handlers.

#include <filesystem>

namespace tavro {

// Opens a folder in the file manager.
void openFolder(const std::filesystem::path& folder);
// Shows a file selected in its folder (org.freedesktop.FileManager1), else opens the folder.
void revealFile(const std::filesystem::path& file);

} // namespace tavro
