#pragma once
// The flat control message, one JSON object per frame body. "t" is the type;
// every other field is optional: absent fields are never written, and a JSON
// null reads as absent. Binary values are standard Base64 with padding; times
// are whole milliseconds of Unix time.

#include "platform/Base64.h"
#include "state/Records.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavro {

struct Message {
    std::string t;
    std::optional<std::int64_t> v;
    std::optional<std::string> device;
    std::optional<std::string> mac;
    std::optional<std::string> name;
    std::optional<std::string> nonce;
    std::optional<std::string> pk;
    std::optional<std::string> box;
    std::optional<std::vector<std::string>> hashes;
    std::optional<std::string> hash;
    std::optional<std::int64_t> size;
    std::optional<std::string> mime;
    std::optional<std::int64_t> taken;
    std::optional<std::int64_t> modified;
    std::optional<std::string> path;
    std::optional<std::string> kind;
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> limit;
    std::optional<bool> ok;
    std::optional<bool> duplicate;
    std::optional<std::string> error;
    std::optional<std::string> code;
    std::optional<std::string> message;

    Message() = default;
    explicit Message(std::string type) : t(std::move(type)) {}

    // Compact UTF-8 JSON; never fails (invalid UTF-8 in a text is replaced).
    Bytes encode() const;
    std::string encodeText() const;

    // Throws WireError::badMessage("invalid JSON") unless the body is a JSON
    // object with a string "t" and every known field of its own type (integers
    // whole and within 64 bits, "hashes" only strings). Unknown keys are ignored.
    static Message decode(std::span<const std::uint8_t> body);
    static Message decode(std::string_view body);

    bool operator==(const Message&) const = default;
};

// Milliseconds of Unix time, whole; and back, keeping the fraction (1500 -> 1.5 s).
// A time outside the years 0000-9999 gives no date rather than a wrong one.
std::int64_t unixMilliseconds(Date time);
std::optional<Date> dateFromUnixMilliseconds(std::int64_t ms);

} // namespace tavro
