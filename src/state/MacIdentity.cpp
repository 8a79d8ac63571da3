#include "MacIdentity.h"

#include "StateFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/SecureWipe.h"

#include <nlohmann/json.hpp>

#include <QUuid>

#include <sys/stat.h>

namespace tavro {
namespace {

using nlohmann::json;

// A real file is about 100 bytes; one far larger cannot be ours and is not
// read at all (300 MB took seconds and gigabytes to parse and reject).
constexpr std::uintmax_t kMaxFileSize = 64 * 1024;

std::optional<MacIdentity> load(const std::filesystem::path& url)
{
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(url, ec); !ec && size > kMaxFileSize)
        return std::nullopt;
    auto bytes = readWholeFile(url);
    if (!bytes)
        return std::nullopt;
    std::optional<MacIdentity> result;
    try {
        const json j = json::parse(*bytes);
        if (!j.is_object())
            return std::nullopt;
        auto id = j.find("id");
        auto key = j.find("key");
        if (id == j.end() || key == j.end() || !id->is_string() || !key->is_string())
            return std::nullopt;
        auto raw = base64Decode(key->get_ref<const std::string&>());
        if (!raw)
            return std::nullopt;
        auto privateKey = P256PrivateKey::fromRaw(*raw);
        secureWipe(raw->data(), raw->size());
        if (privateKey)
            result = MacIdentity{id->get<std::string>(), std::move(*privateKey)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return result;
}

} // namespace

MacIdentity MacIdentity::loadOrCreate(const std::filesystem::path& folder)
{
    const auto url = folder / "identity.json";
    if (auto loaded = load(url))
        return std::move(*loaded);

    // Keep an unusable key file rather than destroying it: it may be recoverable.
    std::error_code ec;
    if (std::filesystem::exists(url, ec))
        moveAsideCorrupt(url);

    auto privateKey = P256PrivateKey::generate();
    if (!privateKey)
        throw std::runtime_error("The system's random source failed; cannot make a key");
    MacIdentity identity{QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(),
                         std::move(*privateKey)};
    auto raw = identity.privateKey.rawRepresentation();
    std::string text = json{{"id", identity.id}, {"key", base64Encode(raw)}}.dump();
    secureWipe(raw.data(), raw.size());
    // The temporary file is created 0600, so the key is never readable by others.
    (void)writeFileAtomically(url, text, 0600);
    ::chmod(url.c_str(), 0600);
    secureWipe(text.data(), text.size());
    return identity;
}

} // namespace tavro
