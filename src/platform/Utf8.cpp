/*
 * Decodes UTF-8 one character at a time to check text or repair it, and lowers ASCII letters. One
 * function judges what is valid: the check stops at its first 0, and the repair replaces a single
 * byte there and goes on.
 */
#include "Utf8.h"

namespace tavro {

std::size_t utf8CharLength(std::string_view s, std::size_t i)
{
    // i must be below s.size(), as this byte is read without a check.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return 1;
    std::size_t len;
    char32_t code, min;
    if ((b0 & 0xE0) == 0xC0)
        len = 2, code = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        len = 3, code = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        len = 4, code = b0 & 0x07, min = 0x10000;
    else
        return 0;
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b & 0x3F);
    }
    // min turns away overlong forms: C0 AF decodes to 0x2F, below the 0x80 that a two-byte form
    // must reach.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return len;
}

bool isValidUTF8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto n = utf8CharLength(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string toValidUTF8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto n = utf8CharLength(s, i);
        if (n == 0) {
            out += kReplacementCharacter;
            // Just one byte is skipped, so a valid character after a broken start survives: E2 41
            // becomes U+FFFD and then "A".
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string lowerASCII(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace tavro
