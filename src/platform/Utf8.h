#pragma once
// UTF-8 checks for text that comes from outside (phones, cameras): what is
// kept in the state files must stay valid UTF-8 JSON.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// Bytes of the valid UTF-8 character that starts at i, or 0 when the byte
// there starts none (overlong forms, surrogates and values past U+10FFFF are
// not valid).
std::size_t utf8CharLength(std::string_view text, std::size_t i);

bool isValidUTF8(std::string_view text);

// The text with every byte that is not part of a valid character replaced by
// U+FFFD; valid text is returned unchanged.
std::string toValidUTF8(std::string_view text);

// ASCII letters in lower case, every other byte as it was.
std::string lowerASCII(std::string_view text);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

} // namespace tavro
