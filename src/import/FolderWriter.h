#pragma once
// Copies staged files into the destination folder tree:
// <root>/<device folder>/<year>/<month>/ or <root>/<device folder>/Screenshots/,
// with numbered names ("photo 2.jpg") when another file has the name.

#include "IncomingMeta.h"
#include "state/Records.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace tavro {

class FolderWriter {
public:
    // Copies file (never moves or changes it) into the tree below root and
    // returns the path of the copy, or of the identical file already there.
    // The copy appears under its final name only when complete. Throws
    // std::system_error with a readable what().
    std::filesystem::path write(const std::filesystem::path& file, const IncomingMeta& meta,
                                const PairedDevice& device, const std::filesystem::path& root);

    // The first of name, "base 2.ext", "base 3.ext", ... in dir that is free
    // or holds this very file (same size and SHA-256 as given). Never fails.
    static std::filesystem::path uniqueDestination(const std::filesystem::path& dir, const std::string& name,
                                                   std::int64_t size, const std::string& sha256Hex);

    // The folder below root that a file goes to.
    static std::filesystem::path folderFor(const IncomingMeta& meta, const PairedDevice& device,
                                           const std::filesystem::path& root);

    // name with " n" before its extension, cut so it stays a valid file name.
    static std::string numberedName(const std::string& name, int n);

private:
    std::mutex mutex_;
};

// Sets the file's dates from the phone's times; Linux keeps only the
// modification time (modified, else taken). Failures are ignored.
void applyFileDates(const std::filesystem::path& file, const IncomingMeta& meta);
void applyFileDates(int fd, const IncomingMeta& meta);

} // namespace tavro
