#pragma once
// Cryptographically secure random bytes. A failing source is reported, never
// papered over: callers must not fall back to predictable bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavro {

// Fills out; false when the system's random source failed.
bool secureRandomFill(std::span<std::uint8_t> out);

// A random UUID (version 4) in its 36-character text form, upper case.
std::string randomUUIDString();

} // namespace tavro
