/*
 * Reads JSON by pulling: the caller asks for the value it expects, and one pointer, p_, moves over
 * the text without building a tree. Whatever does not fit throws DecodingError with its offset, so
 * callers need no result checks. The writer appends straight to the caller's string. Both sides
 * track commas with a single first_ flag rather than one per level, which works because closing a
 * container means the one around it already has a member. Neither side matches up the caller's
 * calls, so begin, item and end calls must come in the right order.
 */
#include "JsonCoding.h"

#include "Records.h"
#include "platform/Utf8.h"

#include <array>
#include <charconv>
#include <cstring>

namespace tavro {

// ------------------------------------------------------------------ reader

void JsonReader::fail(const std::string& why) const
{
    throw DecodingError(why + " at offset " + std::to_string(p_ - begin_));
}

void JsonReader::skipWhitespace()
{
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
        ++p_;
}

void JsonReader::expect(char c)
{
    skipWhitespace();
    if (p_ >= end_ || *p_ != c)
        fail(std::string("expected '") + c + "'");
    ++p_;
}

// Skips whitespace but leaves the value itself unread. The type is judged by the first character
// alone, so the method that reads the value still has to check the rest.
JsonReader::Type JsonReader::peek()
{
    skipWhitespace();
    if (p_ >= end_)
        fail("unexpected end of data");
    switch (*p_) {
    case '{':
        return Type::object;
    case '[':
        return Type::array;
    case '"':
        return Type::string;
    case 't':
    case 'f':
        return Type::boolean;
    case 'n':
        return Type::null;
    default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))
            return Type::number;
        fail("unexpected character");
    }
}

void JsonReader::enter(Type type, const char* expected)
{
    if (peek() != type)
        fail(expected);
    // 64 open containers pass and the 65th fails. This also bounds the recursion in skipValue, so
    // deeply nested input cannot exhaust the stack.
    if (++depth_ > 64)
        fail("nested too deeply");
    ++p_;
    first_ = true;
}

void JsonReader::beginObject() { enter(Type::object, "expected an object"); }

bool JsonReader::nextItem(char close)
{
    skipWhitespace();
    if (p_ < end_ && *p_ == close) {
        ++p_;
        --depth_;
        // The container just left was itself a member of the one around it, so a comma must come
        // before the next item there.
        first_ = false;
        return false;
    }
    // The closing bracket was ruled out before the comma is taken, so a trailing comma is an
    // error: in "[1,]" this returns true, and reading the promised element then fails on the
    // bracket.
    if (!first_)
        expect(',');
    first_ = false;
    return true;
}

bool JsonReader::nextKey(std::string& key)
{
    if (!nextItem('}'))
        return false;
    skipWhitespace();
    if (p_ >= end_ || *p_ != '"')
        fail("expected a key");
    key = readString();
    expect(':');
    return true;
}

void JsonReader::beginArray() { enter(Type::array, "expected an array"); }

bool JsonReader::nextElement() { return nextItem(']'); }

std::uint32_t JsonReader::readHex4()
{
    if (end_ - p_ < 4)
        fail("short \\u escape");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *p_++;
        // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xE, 0xE9.
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<std::uint32_t>(c - 'A' + 10);
        else
            fail("bad \\u escape");
    }
    return v;
}

// Picks the shortest form for the code point. For 0xE9 that is two bytes: 0xC0 | 3 gives C3 and
// 0x80 | 0x29 gives A9. readString has ruled out surrogates before calling.
void JsonReader::appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string JsonReader::readString()
{
    if (peek() != Type::string)
        fail("expected a string");
    ++p_;
    std::string out;
    for (;;) {
        // Copy the plain run in one go: most strings have no escapes.
        const char* run = p_;
        // Without the cast, bytes past ASCII would be negative where char is signed, and would be
        // taken for control characters.
        while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20)
            ++p_;
        out.append(run, static_cast<std::size_t>(p_ - run));
        if (p_ >= end_)
            fail("unterminated string");
        const char c = *p_++;
        if (c == '"')
            return out;
        // The run ends only at a quote, a backslash or a byte below 0x20, so what is neither of
        // the first two is a raw control character, which JSON forbids.
        if (c != '\\')
            fail("control character in string");
        if (p_ >= end_)
            fail("unterminated escape");
        switch (*p_++) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            std::uint32_t cp = readHex4();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                    fail("lone surrogate");
                // Passes the second escape's backslash and u, since readHex4 reads digits only.
                p_ += 2;
                const std::uint32_t low = readHex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    fail("bad surrogate pair");
                // Each half carries ten bits. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                fail("lone surrogate");
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            fail("bad escape");
        }
    }
}

void JsonReader::skipNumber()
{
    if (p_ < end_ && *p_ == '-')
        ++p_;
    if (p_ >= end_ || !(*p_ >= '0' && *p_ <= '9'))
        fail("bad number");
    // A leading zero stands alone. In "01" the 1 is left behind, and the next expect or finish
    // rejects it.
    if (*p_ == '0')
        ++p_;
    else
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ >= end_ || !(*p_ >= '0' && *p_ <= '9'))
            fail("bad number");
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
            ++p_;
        if (p_ >= end_ || !(*p_ >= '0' && *p_ <= '9'))
            fail("bad number");
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
    }
}

std::int64_t JsonReader::readInt()
{
    if (peek() != Type::number)
        fail("expected an integer");
    const char* start = p_;
    skipNumber();
    std::int64_t v = 0;
    // skipNumber has checked the grammar and left p_ at the number's end. For "12.5" from_chars
    // stops at the dot, short of p_, which the check below turns into an error.
    auto [ptr, ec] = std::from_chars(start, p_, v);
    if (ec != std::errc() || ptr != p_)
        fail("expected an integer"); // a fraction, an exponent, or out of range
    return v;
}

bool JsonReader::readBool()
{
    skipWhitespace();
    if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
        p_ += 4;
        return true;
    }
    if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
        p_ += 5;
        return false;
    }
    fail("expected a boolean");
}

// When it returns false only whitespace has been passed, so the caller can go on to read the value
// as another type.
bool JsonReader::readNull()
{
    skipWhitespace();
    if (end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0) {
        p_ += 4;
        return true;
    }
    return false;
}

// Skipped values are parsed as strictly as wanted ones, so a broken unknown field still fails the
// whole text.
void JsonReader::skipValue()
{
    switch (peek()) {
    case Type::object: {
        beginObject();
        std::string k;
        while (nextKey(k))
            skipValue();
        break;
    }
    case Type::array:
        beginArray();
        while (nextElement())
            skipValue();
        break;
    case Type::string:
        readString();
        break;
    case Type::number:
        skipNumber();
        break;
    case Type::boolean:
        readBool();
        break;
    case Type::null:
        // peek saw only an n, so "nul" gets this far and has to be refused here.
        if (!readNull())
            fail("bad literal");
        break;
    }
}

void JsonReader::finish()
{
    skipWhitespace();
    if (p_ != end_)
        fail("unexpected data after the value");
}

// ------------------------------------------------------------------ writer

void JsonWriter::appendEscaped(std::string& out, std::string_view s)
{
    static const char* hex = "0123456789abcdef";
    // Control characters and quotes are escaped; bytes past ASCII are checked,
    // so a name that is not UTF-8 (a camera's, say) never spoils a file.
    static const auto needsCheck = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 0x20; ++c)
            t[c] = true;
        for (int c = 0x80; c < 0x100; ++c)
            t[c] = true;
        t['"'] = t['\\'] = true;
        return t;
    }();
    out += '"';
    // Start of the bytes not yet copied. Bytes that need no change just lengthen this stretch,
    // which is appended in one go before each escape and once more at the end.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!needsCheck[c])
            continue;
        if (c >= 0x80) {
            if (const auto n = utf8CharLength(s, i)) {
                // The loop's own increment covers the last byte: a three-byte character adds 2
                // here and 1 there. The character stays in the current run, unchanged.
                i += n - 1;
                continue;
            }
        }
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c >= 0x80) {
                // Stands in for this one byte only; the scan goes on with the next, which may
                // begin a valid character.
                out += kReplacementCharacter;
                break;
            }
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void JsonWriter::key(std::string_view k)
{
    if (!first_)
        out_ += ',';
    first_ = false;
    appendEscaped(out_, k);
    out_ += ':';
}

// Values write no comma of their own, so this must be called before each array element, as key is
// before each object member.
void JsonWriter::element()
{
    if (!first_)
        out_ += ',';
    first_ = false;
}

void JsonWriter::string(std::string_view s) { appendEscaped(out_, s); }

void JsonWriter::field(std::string_view k, Date date)
{
    key(k);
    // All 20 bytes are appended below, so formatISODateInto must fill the buffer with text and no
    // terminator.
    char buf[20];
    formatISODateInto(date, buf);
    out_ += '"';
    out_.append(buf, sizeof buf);
    out_ += '"';
}

void JsonWriter::number(std::int64_t n)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and ec needs no check.
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, ptr);
}

} // namespace tavro
