#pragma once
// The error type of the wire layer. Its what() is the user-readable description.
// Socket failures are not WireErrors: they arrive as std::system_error.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tavro {

class WireError : public std::runtime_error {
public:
    enum class Kind { frameTooLarge, badMessage, closed, decryptFailed };

    // "Frame too large (<length> bytes)"
    static WireError frameTooLarge(std::uint64_t length);
    // "Bad message: <text>"
    static WireError badMessage(std::string text);
    // "Connection closed"
    static WireError closed();
    // "Could not decrypt frame"
    static WireError decryptFailed();

    Kind kind() const { return kind_; }
    std::uint64_t length() const { return length_; }  // frameTooLarge only
    const std::string& text() const { return text_; } // badMessage only
    std::string description() const { return what(); }

private:
    WireError(Kind kind, const std::string& description, std::uint64_t length, std::string text);
    Kind kind_;
    std::uint64_t length_ = 0;
    std::string text_;
};

} // namespace tavro
