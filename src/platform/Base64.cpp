/*
 * Converts bytes to Base64 text and back. The public functions only choose an alphabet and whether
 * "=" padding is used; encode and decode do the work for both forms. Encoding indexes the alphabet
 * directly, decoding goes through a reverse table built from the same string. Empty input gives an
 * empty result, not a failure.
 */
#include "Base64.h"

#include <array>

namespace tavro {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> data, const char* alphabet, bool pad)
{
    std::string out;
    // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    std::size_t rest = data.size() - i;
    // One byte fills two characters, the second holding its last 2 bits and four zero bits: 0x4D
    // becomes indexes 19 and 16, "TQ==" when padded.
    if (rest == 1) {
        std::uint32_t v = data[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad)
            out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad)
            out += '=';
    }
    return out;
}

std::array<int, 256> table(const char* alphabet)
{
    std::array<int, 256> t;
    // What stays at -1 is outside the alphabet, "=" included, and makes decode fail.
    t.fill(-1);
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}

// Decodes groups of 4 (padded) or a trailing partial group (unpadded form).
std::optional<Bytes> decode(std::string_view text, const std::array<int, 256>& t, bool padded)
{
    std::size_t len = text.size();
    std::size_t padding = 0;
    if (padded) {
        if (len % 4 != 0)
            return std::nullopt;
        if (len >= 1 && text[len - 1] == '=')
            ++padding;
        if (len >= 2 && text[len - 2] == '=')
            ++padding;
        // A "=" in any other place, as in "ab=c", remains within len and fails the lookup.
        len -= padding;
    } else if (len % 4 == 1) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(len / 4 * 3 + 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < len; ++i) {
        int v = t[static_cast<unsigned char>(text[i])];
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // In "TQ" the second character brings bits to 12: the upper 8 give 0x4D, and the 4 left
        // over are zero. "TR" would leave 0001 and be refused below.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero, or two encodings would decode alike.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

} // namespace

std::string base64Encode(std::span<const std::uint8_t> data) { return encode(data, kStd, true); }
std::string base64UrlEncode(std::span<const std::uint8_t> data) { return encode(data, kUrl, false); }

std::optional<Bytes> base64Decode(std::string_view text)
{
    // Built on the first call, then reused.
    static const auto t = table(kStd);
    return decode(text, t, true);
}

std::optional<Bytes> base64UrlDecode(std::string_view text)
{
    static const auto t = table(kUrl);
    return decode(text, t, false);
}

} // namespace tavro
