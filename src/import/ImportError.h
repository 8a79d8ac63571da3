#pragma once
// The importer's own errors. what() is the user-readable (localized)
// description, so callers can show any exception the importer throws by
// what(); plainDescription() is the untranslated English text for logs.

#include <stdexcept>
#include <string>

namespace tavro {

class ImportError : public std::runtime_error {
public:
    enum class Case { photosFailed, nothingSaved, photosNotAuthorized };

    // "Photos couldn't import the file: " followed by the reason.
    static ImportError photosFailed(const std::string& reason);
    // The message itself, unchanged.
    static ImportError nothingSaved(const std::string& message);
    // "Tavro doesn't have access to Photos. Allow it in System Settings →
    // Privacy & Security → Photos."
    static ImportError photosNotAuthorized();

    Case errorCase() const { return case_; }
    // The reason of photosFailed, the message of nothingSaved, else empty.
    const std::string& payload() const { return payload_; }
    const std::string& plainDescription() const { return plain_; }

private:
    ImportError(Case c, std::string payload, std::string plain, const std::string& localized);

    Case case_;
    std::string payload_;
    std::string plain_;
};

// The text for logs: an ImportError's plain description, else what().
std::string plainDescription(const std::exception& error);

} // namespace tavro
