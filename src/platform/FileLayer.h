#pragma once
// The calls that decide what a power cut leaves on the disk, behind one seam:
// tests hand in (through Disk) a layer that records their order against what
// the phone is told, or one that refuses what some file systems lack. Every
// flush and naming of a received or filed file goes through here. The base
// class makes the real calls and keeps no state.

#include <cstdint>
#include <filesystem>

#include <sys/types.h>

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

    // The calls below are the bare system calls; the fallbacks for file
    // systems that lack them are FileCopy's (renameNoReplace, PendingCopy).

    // renameat2 with RENAME_NOREPLACE: EEXIST when to exists, EXDEV across
    // file systems, EINVAL where the file system has no such rename (FUSE).
    // 0 or an errno.
    virtual int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
    // link(2): EEXIST when to exists, EPERM where the file system has no
    // hard links (exFAT, vfat). 0 or an errno.
    virtual int link(const std::filesystem::path& from, const std::filesystem::path& to);
    // rename(2), which replaces to: used only over a placeholder of ours.
    // 0 or an errno.
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // An unnamed write-only file in dir (O_TMPFILE) with mode (less the
    // umask): its descriptor, or -errno (EOPNOTSUPP where the file system
    // has none).
    virtual int openUnnamed(const std::filesystem::path& dir, mode_t mode);
    // Names an unnamed file (O_TMPFILE) to, never over an existing file.
    // 0 or an errno.
    virtual int linkUnnamed(int fd, const std::filesystem::path& to);
};

} // namespace tavro
