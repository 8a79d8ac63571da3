#pragma once
// Base64 as the state files and the wire use it: standard alphabet with "="
// padding, decoded strictly (no whitespace, exact padding, no stray bits),
// and base64url without padding for the pairing address.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

using Bytes = std::vector<std::uint8_t>;

std::string base64Encode(std::span<const std::uint8_t> data);
std::optional<Bytes> base64Decode(std::string_view text);

std::string base64UrlEncode(std::span<const std::uint8_t> data);
std::optional<Bytes> base64UrlDecode(std::string_view text);

} // namespace tavro
