#pragma once
// The user's folders as the XDG base-directory and user-dirs rules give them.

#include <filesystem>

namespace tavro {

// $XDG_DATA_HOME, else ~/.local/share: the application-support folder here.
std::filesystem::path applicationSupportFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configFolder();
// The XDG Pictures folder, else ~/Pictures.
std::filesystem::path picturesFolder();
std::filesystem::path homeFolder();

} // namespace tavro
