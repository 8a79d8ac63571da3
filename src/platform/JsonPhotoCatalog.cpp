/*
 * Turns the catalog's JSON text into a JsonPhotoCatalog in one pass: authorization, assets, then
 * albums. The result is returned only once everything has been read, so one malformed entry
 * rejects the whole catalog instead of yielding part of a library. JSON errors are rethrown as
 * PhotoLibraryError, the same type an unreadable file gives.
 */
#include "JsonPhotoCatalog.h"

#include "AtomicFile.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>

namespace tavro {
namespace {

using json = nlohmann::json;
using TimePoint = std::chrono::system_clock::time_point;

std::optional<TimePoint> parseDate(const std::string& text)
{
    std::tm tm{};
    char z = 0;
    int n = 0;
    // %n is not counted in the 7 conversions; it stores the characters consumed. For
    // 2024-05-01T10:20:30Z that is 20, equal to the text's size, so trailing characters are
    // rejected.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &z, &n)
            != 7
        || z != 'Z' || static_cast<std::size_t>(n) != text.size())
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. timegm reads the
    // fields as UTC, matching the required Z.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

} // namespace

std::optional<PhotoAuthorization> photoAuthorizationFromRaw(const std::string& raw)
{
    for (auto s : {PhotoAuthorization::restricted, PhotoAuthorization::denied, PhotoAuthorization::authorized,
                   PhotoAuthorization::limited})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

JsonPhotoCatalog readJsonPhotoCatalog(const std::filesystem::path& path)
{
    auto text = readWholeFile(path);
    if (!text)
        throw PhotoLibraryError("The photo library's catalog can't be read.");
    JsonPhotoCatalog catalog;
    try {
        const json j = json::parse(*text);
        if (auto it = j.find("authorization"); it != j.end())
            catalog.authorization = photoAuthorizationFromRaw(it->get<std::string>());
        // A missing list counts as empty, but a listed asset lacking a key read through at()
        // throws. Only creationDate may be left out.
        for (const auto& a : j.value("assets", json::array())) {
            PhotoAsset asset;
            asset.localIdentifier = a.at("localIdentifier").get<std::string>();
            asset.originalFilename = a.at("originalFilename").get<std::string>();
            asset.type =
                a.at("type").get<std::string>() == "video" ? PhotoResourceType::video : PhotoResourceType::photo;
            if (auto it = a.find("creationDate"); it != a.end())
                asset.creationDate = parseDate(it->get<std::string>());
            asset.path = a.at("path").get<std::string>();
            catalog.assets.push_back(std::move(asset));
        }
        for (const auto& a : j.value("albums", json::array())) {
            JsonPhotoCatalog::Album album;
            album.localIdentifier = a.at("localIdentifier").get<std::string>();
            album.title = a.at("title").get<std::string>();
            album.assetIdentifiers = a.value("assetIdentifiers", std::vector<std::string>{});
            catalog.albums.push_back(std::move(album));
        }
    } catch (const json::exception& e) {
        throw PhotoLibraryError(std::string("The photo library's catalog is damaged: ") + e.what());
    }
    return catalog;
}

} // namespace tavro
