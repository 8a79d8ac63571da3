#include "SafeName.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

#include <sys/vfs.h>

namespace tavro {
namespace {

// One decoded UTF-8 character: its code point and byte length, or nullopt
// for a byte that does not start a valid sequence.
struct Char {
    char32_t code;
    std::size_t length;
};

std::optional<Char> decodeAt(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return Char{b0, 1};
    std::size_t len;
    char32_t code;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, code = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, code = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, code = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (i + len > s.size())
        return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        code = (code << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return Char{code, len};
}

// White space and line breaks as Unicode defines them.
bool isWhiteSpaceOrNewline(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Trims white space and line breaks at both ends (invalid bytes stay).
std::string_view trim(std::string_view s)
{
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto c = decodeAt(s, begin);
        if (!c || !isWhiteSpaceOrNewline(c->code))
            break;
        begin += c->length;
    }
    // Walk forward to find the end of the last character that is not space.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        auto c = decodeAt(s, i);
        std::size_t len = c ? c->length : 1;
        if (!c || !isWhiteSpaceOrNewline(c->code))
            end = i + len;
        i += len;
    }
    return s.substr(begin, end - begin);
}

// Control characters and invalid bytes become "_", "/" and ":" become
// separatorReplacement.
std::string clean(std::string_view s, char separatorReplacement)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto c = decodeAt(s, i);
        if (!c) {
            out += '_';
            ++i;
            continue;
        }
        if (c->code == '/' || c->code == ':')
            out += separatorReplacement;
        else if (isControl(c->code))
            out += '_';
        else
            out.append(s.substr(i, c->length));
        i += c->length;
    }
    return out;
}

// Extensions longer than this are cut with the rest of the name.
constexpr std::size_t maxKeptExtensionBytes = 32;

std::string cutKeepingExtension(const std::string& name)
{
    if (name.size() <= maxFileNameBytes)
        return name;
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= maxKeptExtensionBytes + 1) {
        std::string_view ext = std::string_view(name).substr(dot);
        return std::string(cutUTF8(std::string_view(name).substr(0, dot), maxFileNameBytes - ext.size()))
            + std::string(ext);
    }
    return std::string(cutUTF8(name, maxFileNameBytes));
}

} // namespace

std::string_view cutUTF8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string safeFileName(std::string_view name)
{
    // "/" and ":" first, so that trimming sees the same text the rule does.
    std::string replaced(name);
    for (char& ch : replaced)
        if (ch == '/' || ch == ':')
            ch = '_';
    std::string result = clean(trim(replaced), '_');
    if (result.empty() || result.front() == '.')
        result = "file" + result;
    return cutKeepingExtension(result);
}

std::string deviceFolderName(std::string_view deviceName)
{
    std::string result(cutUTF8(clean(deviceName, '-'), maxFileNameBytes));
    if (result.empty() || result == "." || result == "..")
        return "Android";
    return result;
}

std::string numberedName(const std::string& name, int n)
{
    std::string_view base = name;
    std::string_view ext;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        base = std::string_view(name).substr(0, dot);
        ext = std::string_view(name).substr(dot); // with its "."
    }
    const std::string suffix = " " + std::to_string(n);
    // Keep the number and the extension; shorten the base to stay a valid name.
    const std::size_t fixed = suffix.size() + ext.size();
    const std::size_t room = fixed < maxFileNameBytes ? maxFileNameBytes - fixed : 0;
    return std::string(cutUTF8(base, room)) + suffix + std::string(ext);
}

std::filesystem::path yearMonthFolder(std::time_t time)
{
    std::tm tm{};
    localtime_r(&time, &tm);
    char year[16], month[16];
    std::snprintf(year, sizeof year, "%04d", tm.tm_year + 1900);
    std::snprintf(month, sizeof month, "%02d", tm.tm_mon + 1);
    return std::filesystem::path(year) / month;
}

bool refusesWindowsReservedNames(const std::filesystem::path& folder)
{
    // The magic numbers of statfs(2).
    constexpr long fuse = 0x65735546, msdos = 0x4d44, exfat = 0x2011bab0, ntfs = 0x5346544e, ntfs3 = 0x7366746e;
    struct statfs fs {};
    for (auto at = folder; !at.empty(); at = at.parent_path()) {
        if (::statfs(at.c_str(), &fs) == 0) {
            const long type = static_cast<long>(fs.f_type);
            return type == fuse || type == msdos || type == exfat || type == ntfs || type == ntfs3;
        }
        if (at == at.parent_path())
            break;
    }
    return false;
}

std::string withoutWindowsReserved(std::string name, char replacement)
{
    for (char& c : name)
        if (std::string_view("\"*<>?\\|").find(c) != std::string_view::npos)
            c = replacement;
    return name;
}

} // namespace tavro
