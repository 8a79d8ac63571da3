/*
 * Works out a display name by trying sources in order: the machine-info text, then a host name
 * callback, then a fixed word. The parser passes one Reader by reference through its helpers, so
 * each helper must leave the cursor where the next step expects to start. An unopenable file and a
 * missing key are not errors; both fall through to the next source.
 */
#include "HostName.h"

#include <array>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace tavro {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A cursor over the file's text.
struct Reader {
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // Neither peek nor next checks bounds, so callers test atEnd first.
    char peek() const { return text[pos]; }
    char next() { return text[pos++]; }
};

void skipLine(Reader& r)
{
    while (!r.atEnd() && r.next() != '\n') {}
}

// Reads the value after "=" as the shell would for a single word, up to the end
// of the line: quotes are removed, backslash escapes are resolved, blanks
// around an unquoted value are dropped (blanks inside it are kept).
std::string readValue(Reader& r)
{
    std::string value;
    // With two blanks after an unquoted My PC, value grows to 7 characters while keep stays at 5,
    // and the final resize cuts the tail. Quoted or escaped blanks move keep forward and so
    // survive.
    std::size_t keep = 0; // length of value without trailing unquoted blanks
    while (!r.atEnd() && isBlank(r.peek()))
        r.next();
    while (!r.atEnd()) {
        const char c = r.next();
        if (c == '\n')
            break;
        if (c == '\'') {
            while (!r.atEnd() && r.peek() != '\'')
                value += r.next();
            if (!r.atEnd())
                r.next();
            keep = value.size();
        } else if (c == '"') {
            while (!r.atEnd() && r.peek() != '"') {
                char d = r.next();
                if (d == '\\' && !r.atEnd()) {
                    const char e = r.next();
                    if (e == '\n')
                        continue;
                    // Inside double quotes only these four characters lose their backslash: \$
                    // gives $, but \t stays as two characters.
                    if (e != '"' && e != '\\' && e != '`' && e != '$')
                        value += '\\';
                    d = e;
                }
                value += d;
            }
            if (!r.atEnd())
                r.next();
            keep = value.size();
        } else if (c == '\\') {
            if (r.atEnd())
                break;
            const char e = r.next();
            // A backslash before the line end joins the next line to this value.
            if (e == '\n')
                continue;
            value += e;
            keep = value.size();
        } else {
            value += c;
            if (!isBlank(c))
                keep = value.size();
        }
    }
    value.resize(keep);
    return value;
}

std::string trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

} // namespace

std::optional<std::string> prettyHostName(std::string_view machineInfo)
{
    std::optional<std::string> result;
    Reader r{machineInfo};
    while (!r.atEnd()) {
        while (!r.atEnd() && (isBlank(r.peek()) || r.peek() == '\n'))
            r.next();
        if (r.atEnd())
            break;
        if (r.peek() == '#' || r.peek() == ';') {
            skipLine(r);
            continue;
        }
        const std::size_t start = r.pos;
        while (!r.atEnd() && r.peek() != '=' && r.peek() != '\n')
            r.next();
        // The cursor may rest on the newline here; the blank skipping at the top of the loop
        // consumes it, so the loop still advances.
        if (r.atEnd() || r.peek() != '=')
            continue; // a line without "=" is ignored
        const std::string key = trimmed(machineInfo.substr(start, r.pos - start));
        r.next();
        std::string value = readValue(r);
        if (key == "PRETTY_HOSTNAME")
            result = std::move(value); // the last assignment wins
    }
    // Tested after the whole text is read, so a later empty assignment cancels an earlier name.
    // Trimming serves the test only; quoted outer blanks stay in the result.
    if (result && trimmed(*result).empty())
        return std::nullopt;
    return result;
}

std::string systemHostName()
{
    // gethostname may leave a truncated name unterminated; the zeroed last byte, held back from
    // the size passed, ends the string.
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0)
        return {};
    return trimmed(buffer.data());
}

std::string computerName(const std::filesystem::path& machineInfo, const std::function<std::string()>& hostName)
{
    std::ifstream in(machineInfo, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        if (auto pretty = prettyHostName(text.str()))
            return *pretty;
    }
    if (hostName) {
        if (std::string name = hostName(); !name.empty())
            return name;
    }
    return "Mac";
}

} // namespace tavro
