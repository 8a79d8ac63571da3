/*
 * Moves HOME and the XDG data, config and cache variables to a new temporary root, and puts the
 * saved values back when the object dies. The environment belongs to the whole process, so objects
 * must nest: freed out of order, they would restore the wrong values.
 */
#include "TempHome.h"

#include "state/Log.h"
#include "support/TestDisk.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavro::test {
namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

void restore(const char* name, const std::string& value)
{
    // An empty saved value removes the variable instead of leaving it set to nothing.
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

std::filesystem::path makeTempDir()
{
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable string of its
    // own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

void pointAt(const std::filesystem::path& root)
{
    std::filesystem::create_directories(root / ".local" / "share");
    std::filesystem::create_directories(root / ".config");
    std::filesystem::create_directories(root / ".cache");
    std::filesystem::create_directories(root / "Pictures");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / ".local" / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / ".cache").c_str(), 1);
}

} // namespace

// Nothing here deletes these two folders. The runtime folder stays in use under later TempHome
// objects, which do not change XDG_RUNTIME_DIR.
void TempHome::installProcessHome()
{
    pointAt(makeTempDir());
    setenv("XDG_RUNTIME_DIR", makeTempDir().c_str(), 1);
}

TempHome::TempHome()
    : root_(makeTempDir()), oldHome_(env("HOME")), oldData_(env("XDG_DATA_HOME")), oldConfig_(env("XDG_CONFIG_HOME")),
      oldCache_(env("XDG_CACHE_HOME"))
{
    // The initializer list has saved the old values by now; repointing any earlier would lose
    // them.
    pointAt(root_);
    log_.emplace(support());
    folders_ = std::make_unique<SupportFolders>(testDisk(), support());
}

TempHome::~TempHome()
{
    log_.reset(); // its lines are written before the folder goes
    restore("HOME", oldHome_);
    restore("XDG_DATA_HOME", oldData_);
    restore("XDG_CONFIG_HOME", oldConfig_);
    restore("XDG_CACHE_HOME", oldCache_);
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempHome::support() const { return root_ / ".local" / "share" / "Tavro"; }
std::filesystem::path TempHome::pictures() const { return root_ / "Pictures"; }

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace tavro::test
