#include "StandardPaths.h"

#include <QStandardPaths>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tavro {
namespace {

std::filesystem::path fromEnv(const char* name)
{
    const char* v = std::getenv(name);
    // XDG says relative values are invalid and must be ignored.
    if (v && *v == '/')
        return v;
    return {};
}

} // namespace

std::filesystem::path homeFolder()
{
    if (const char* h = std::getenv("HOME"); h && *h)
        return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::filesystem::path applicationSupportFolder()
{
    auto p = fromEnv("XDG_DATA_HOME");
    return p.empty() ? homeFolder() / ".local" / "share" : p;
}

std::filesystem::path configFolder()
{
    auto p = fromEnv("XDG_CONFIG_HOME");
    return p.empty() ? homeFolder() / ".config" : p;
}

std::filesystem::path picturesFolder()
{
    // Qt reads user-dirs.dirs; it falls back to the home folder itself when
    // no Pictures entry exists, which is not what we want.
    const QString qt = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    std::filesystem::path home = homeFolder();
    if (!qt.isEmpty()) {
        std::filesystem::path p = qt.toStdString();
        if (p != home && p.lexically_normal() != home.lexically_normal())
            return p;
    }
    return home / "Pictures";
}

} // namespace tavro
