#pragma once
// A real exFAT drive for the tests that file onto one: a 64 MiB image on a
// loop device, mounted through FUSE (exfat-fuse), as SD cards and USB sticks
// are. It needs root, /dev/fuse, losetup, mkfs.exfat and mount.exfat-fuse;
// where one is missing, mounted() is false and skipReason() says which.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tavro::test {

class ExfatDrive {
public:
    // Makes the image and the mount point in dir, which must outlive this.
    explicit ExfatDrive(const std::filesystem::path& dir) : image_(dir / "exfat.img"), root_(dir / "exfat")
    {
        reason_ = mount();
        if (!reason_.empty())
            reason_ = "No exFAT drive to test on: " + reason_;
    }

    ~ExfatDrive()
    {
        if (mounted_)
            run("umount '" + root_.string() + "'");
        if (!loop_.empty())
            run("losetup -d '" + loop_ + "'");
    }

    ExfatDrive(const ExfatDrive&) = delete;
    ExfatDrive& operator=(const ExfatDrive&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skipReason() const { return reason_; }
    const std::filesystem::path& root() const { return root_; }

private:
    static int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

    // "" once mounted, else what is missing.
    std::string mount()
    {
        namespace fs = std::filesystem;
        if (::geteuid() != 0)
            return "not root (losetup and mount need it)";
        if (!fs::exists("/dev/fuse"))
            return "no /dev/fuse";
        for (const char* tool : {"losetup", "mkfs.exfat", "mount.exfat-fuse"})
            if (run(std::string("command -v ") + tool) != 0)
                return std::string("no ") + tool + " (apt-get install exfat-fuse exfatprogs)";
        fs::create_directories(root_);
        if (run("truncate -s 64M '" + image_.string() + "' && mkfs.exfat '" + image_.string() + "'") != 0)
            return "mkfs.exfat failed";
        std::string loop;
        if (FILE* out = ::popen(("losetup -f --show '" + image_.string() + "' 2>/dev/null").c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, out))
                loop = line;
            ::pclose(out);
        }
        while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' '))
            loop.pop_back();
        loop_ = loop;
        if (loop_.empty())
            return "no free loop device";
        if (run("mount.exfat-fuse '" + loop_ + "' '" + root_.string() + "'") != 0)
            return "mount.exfat-fuse failed";
        mounted_ = true;
        return "";
    }

    std::filesystem::path image_, root_;
    std::string loop_, reason_;
    bool mounted_ = false;
};

} // namespace tavro::test
