#include "Message.h"

#include "platform/Utf8.h"
#include "sync/WireError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavro {
namespace {

using nlohmann::json;

// Every field but "t", in record order, for both coding directions.
template <typename M, typename F> void forEachField(M& m, F&& f)
{
    f("v", m.v);
    f("device", m.device);
    f("mac", m.mac);
    f("name", m.name);
    f("nonce", m.nonce);
    f("pk", m.pk);
    f("box", m.box);
    f("hashes", m.hashes);
    f("hash", m.hash);
    f("size", m.size);
    f("mime", m.mime);
    f("taken", m.taken);
    f("modified", m.modified);
    f("path", m.path);
    f("kind", m.kind);
    f("count", m.count);
    f("bytes", m.bytes);
    f("offset", m.offset);
    f("limit", m.limit);
    f("ok", m.ok);
    f("duplicate", m.duplicate);
    f("error", m.error);
    f("code", m.code);
    f("message", m.message);
}

bool read(const json& v, std::optional<std::string>& out)
{
    if (!v.is_string())
        return false;
    out = v.get<std::string>();
    return true;
}

bool read(const json& v, std::optional<bool>& out)
{
    if (!v.is_boolean())
        return false;
    out = v.get<bool>();
    return true;
}

// A whole number within the signed 64-bit range: 12 and 12.0 pass, 1.5 and 2^63 do not.
// A number too long for the integer parser arrives as a double; one that only
// rounds into range (-2^63 - 1) must still fail, hence the strict bounds.
bool read(const json& v, std::optional<std::int64_t>& out)
{
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (!std::isfinite(d) || std::trunc(d) != d || d <= -limit || d >= limit)
            return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    return false;
}

bool read(const json& v, std::optional<std::vector<std::string>>& out)
{
    if (!v.is_array())
        return false;
    std::vector<std::string> list;
    list.reserve(v.size());
    for (const auto& e : v) {
        if (!e.is_string())
            return false;
        list.push_back(e.get<std::string>());
    }
    out = std::move(list);
    return true;
}

Message decodeJson(const json& j)
{
    const WireError invalid = WireError::badMessage("invalid JSON");
    if (j.is_discarded() || !j.is_object())
        throw invalid;
    const auto t = j.find("t");
    if (t == j.end() || !t->is_string())
        throw invalid;
    Message m(t->get<std::string>());
    bool good = true;
    forEachField(m, [&](const char* key, auto& field) {
        if (!good)
            return;
        const auto it = j.find(key);
        if (it == j.end() || it->is_null())
            return;
        good = read(*it, field);
    });
    if (!good)
        throw invalid;
    return m;
}

} // namespace

std::string Message::encodeText() const
{
    nlohmann::ordered_json j;
    j["t"] = t;
    forEachField(*this, [&](const char* key, const auto& field) {
        if (field)
            j[key] = *field;
    });
    // Replace rather than throw: encoding a message the Mac builds never fails.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Bytes Message::encode() const
{
    const std::string text = encodeText();
    return Bytes(text.begin(), text.end());
}

// Deeper nesting than any message has: refused while parsing, so a frame of
// "[" costs neither the memory nor the time of building it.
constexpr int kMaxNesting = 64;

Message Message::decode(std::span<const std::uint8_t> body)
{
    // A phone's text that is not UTF-8 (a file or device name) is read with
    // U+FFFD in place of the bad bytes, so it never reaches a state file.
    const json::parser_callback_t shallow = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && depth >= kMaxNesting)
            throw WireError::badMessage("invalid JSON");
        return true;
    };
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    json j = isValidUTF8(text) ? json::parse(body.begin(), body.end(), shallow, false)
                               : json::parse(toValidUTF8(text), shallow, false);
    if (j.is_discarded())
        throw WireError::badMessage("invalid JSON");
    return decodeJson(j);
}

Message Message::decode(std::string_view body)
{
    return decode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

std::int64_t unixMilliseconds(Date time)
{
    return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::optional<Date> dateFromUnixMilliseconds(std::int64_t ms)
{
    using namespace std::chrono;
    // Checked before the multiplication, which a wild value would overflow.
    if (ms < duration_cast<milliseconds>(kEarliestDate.time_since_epoch()).count()
        || ms > duration_cast<milliseconds>(kLatestDate.time_since_epoch()).count())
        return std::nullopt;
    return Date(duration_cast<Clock::duration>(milliseconds(ms)));
}

} // namespace tavro
