#pragma once
// Whole-file writes that a reader never sees half done: the bytes go to a
// temporary file beside the target (created with the final mode, so a secret
// is never readable by others), are flushed, then renamed over the target.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavro {

// Returns an error description, or nullopt on success.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                               mode_t mode = 0644);

// Reads a whole file; nullopt when it is missing or unreadable.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

} // namespace tavro
