/*
 * Builds the importer's errors with two texts each: the translated one goes to std::runtime_error,
 * so what() can be shown to the user, and the English one is kept beside it for logs. The three
 * named constructors pick the texts, and plainDescription gets the English one back from a caught
 * exception.
 */
#include "ImportError.h"

#include <QCoreApplication>

namespace tavro {
namespace {

constexpr const char* photosFailedText = "Photos couldn't import the file: %1";
constexpr const char* notAuthorizedText =
    "Tavro doesn't have access to Photos. Allow it in System Settings → Privacy & Security → Photos.";

std::string tr(const char* text) { return QCoreApplication::translate("ImportError", text).toStdString(); }

} // namespace

ImportError::ImportError(Case c, std::string payload, std::string plain, const std::string& localized)
    : std::runtime_error(localized), case_(c), payload_(std::move(payload)), plain_(std::move(plain))
{
}

ImportError ImportError::photosFailed(const std::string& reason)
{
    // Puts the reason where "%1" stands. A translation without the marker gets the reason appended
    // at its end, so the reason is not lost.
    const auto fill = [&](const std::string& text) {
        auto at = text.find("%1");
        return at == std::string::npos ? text + reason : text.substr(0, at) + reason + text.substr(at + 2);
    };
    return ImportError(Case::photosFailed, reason, fill(photosFailedText), fill(tr(photosFailedText)));
}

ImportError ImportError::nothingSaved(const std::string& message)
{
    return ImportError(Case::nothingSaved, message, message, message);
}

ImportError ImportError::photosNotAuthorized()
{
    return ImportError(Case::photosNotAuthorized, {}, notAuthorizedText, tr(notAuthorizedText));
}

std::string plainDescription(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const ImportError*>(&error))
        return e->plainDescription();
    return error.what();
}

} // namespace tavro
