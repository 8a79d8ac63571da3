#pragma once
// Files staged files into the destination folder tree:
// <root>/<device folder>/<year>/<month>/ or <root>/<device folder>/Screenshots/,
// with numbered names ("photo 2.jpg") when another file has the name. A file
// is on the disk, name and folders included, when write returns.

#include "IncomingMeta.h"
#include "platform/Disk.h"
#include "state/Records.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace tavro {

class FolderWriter {
public:
    // copy leaves the file as it is. move takes it: renamed into the tree on
    // the same file system, else copied and then removed; also removed when
    // the tree holds it already.
    enum class Filing { copy, move };

    // Files and flushes through disk, which must outlive it.
    explicit FolderWriter(Disk& disk) : disk_(disk) {}

    // Files file into the tree below root and returns its path there, or the
    // path of the identical file already there. The file appears under its
    // final name only when complete, and write returns only once its bytes,
    // its name and any folder made for it are flushed to the disk. Throws
    // std::system_error with a readable what(): a failed move leaves the file
    // where it was, a failed flush leaves it filed.
    std::filesystem::path write(const std::filesystem::path& file, const IncomingMeta& meta, const PairedDevice& device,
                                const std::filesystem::path& root, Filing filing);

    // The first of name, "base 2.ext", "base 3.ext", ... in dir that is free
    // or holds this very file (same size and SHA-256 as given). Never fails.
    static std::filesystem::path uniqueDestination(const std::filesystem::path& dir, const std::string& name,
                                                   std::int64_t size, const std::string& sha256Hex);

    // The folder below root that a file goes to. On a drive that refuses
    // some characters in names (see refusesWindowsReservedNames) they become
    // "-" in the phone's folder, as "/" and ":" do, and "_" in file names.
    static std::filesystem::path folderFor(const IncomingMeta& meta, const PairedDevice& device,
                                           const std::filesystem::path& root);

private:
    struct Filed;
    Filed moveIn(const std::filesystem::path& file, const IncomingMeta& meta, const std::filesystem::path& dir,
                 const std::string& name);
    Filed copyIn(const std::filesystem::path& file, const IncomingMeta& meta, const std::filesystem::path& dir,
                 const std::string& name);

    Disk& disk_;
    // Held while a name is chosen and taken, never during a copy or a flush.
    std::mutex mutex_;
};

// Sets the file's dates from the phone's times; Linux keeps only the
// modification time (modified, else taken). Failures are ignored.
void applyFileDates(const std::filesystem::path& file, const IncomingMeta& meta);
void applyFileDates(int fd, const IncomingMeta& meta);

} // namespace tavro
