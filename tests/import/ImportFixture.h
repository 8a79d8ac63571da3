#pragma once
// Small files with their hashes and metas, for the import tests.

#include "import/IncomingMeta.h"
#include "platform/Sha256.h"
#include "state/Records.h"
#include "support/TempHome.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace tavro::test {

inline std::string sha256Hex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (auto b : Sha256::hash(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// A UTC moment, for dates that must not depend on the test machine.
inline Date utc(int year, int month, int day, int hour = 12)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + hours{hour};
}

inline IncomingMeta metaFor(const std::string& name, const std::string& bytes, AssetKind kind = AssetKind::photo)
{
    IncomingMeta meta;
    meta.hash = sha256Hex(bytes);
    meta.size = static_cast<std::int64_t>(bytes.size());
    meta.name = name;
    meta.kind = kind;
    return meta;
}

inline PairedDevice deviceNamed(const std::string& name)
{
    PairedDevice d;
    d.id = "device-1";
    d.name = name;
    return d;
}

// Writes bytes to a new file in dir and returns its path.
inline std::filesystem::path makeFile(const std::filesystem::path& dir, const std::string& name,
                                      const std::string& bytes)
{
    std::filesystem::create_directories(dir);
    writeText(dir / name, bytes);
    return dir / name;
}

inline long long mtimeSeconds(const std::filesystem::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtim.tv_sec) : -1;
}

} // namespace tavro::test
