/*
 * Builds wire-layer errors through one factory per kind; each fixes its message text and leaves
 * the fields its kind doesn't use at 0 or empty.
 */
#include "WireError.h"

namespace tavro {

WireError::WireError(Kind kind, const std::string& description, std::uint64_t length, std::string text)
    : std::runtime_error(description), kind_(kind), length_(length), text_(std::move(text))
{
}

WireError WireError::frameTooLarge(std::uint64_t length)
{
    return WireError(Kind::frameTooLarge, "Frame too large (" + std::to_string(length) + " bytes)", length, {});
}

WireError WireError::badMessage(std::string text)
{
    // Built before the return, because text is moved from there and argument evaluation order is
    // unspecified.
    const std::string description = "Bad message: " + text;
    return WireError(Kind::badMessage, description, 0, std::move(text));
}

WireError WireError::closed() { return WireError(Kind::closed, "Connection closed", 0, {}); }

WireError WireError::decryptFailed() { return WireError(Kind::decryptFailed, "Could not decrypt frame", 0, {}); }

} // namespace tavro
