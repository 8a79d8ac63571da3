#pragma once
// The calls that decide what a power cut leaves on the disk, behind one seam:
// tests install a layer that records their order against what the phone is
// told. Every flush of a received or filed file goes through here.

#include <cstdint>
#include <filesystem>

namespace tavro {

class FileLayer {
public:
    virtual ~FileLayer() = default;

    // fdatasync: the file's bytes and its size are on the disk. 0 or an errno.
    virtual int flushData(int fd);
    // Starts writing a range out without waiting for it (sync_file_range
    // WRITE), so that a later flushData has little left to do. Never fails.
    virtual void writeBehind(int fd, std::int64_t offset, std::int64_t length);
    // fsync of a folder: a name made, moved or linked into it survives.
    // 0 or an errno.
    virtual int flushFolder(const std::filesystem::path& dir);

    // The layer in use: the real one unless a test installed another.
    static FileLayer& current();
    // Tests: installs layer (nullptr: the real one again). Call while no
    // file work runs; the layer must outlive its use.
    static void install(FileLayer* layer);

    // rename(2) that never replaces: EEXIST when to exists, EXDEV across file
    // systems. 0 or an errno.
    virtual int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
    // Names an unnamed file (O_TMPFILE) to, never over an existing file.
    // 0 or an errno.
    virtual int linkUnnamed(int fd, const std::filesystem::path& to);
};

} // namespace tavro
