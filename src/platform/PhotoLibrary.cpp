#include "PhotoLibrary.h"

#include "AtomicFile.h"
#include "FileCopy.h"
#include "StandardPaths.h"

#include <QUuid>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro {
namespace {

using json = nlohmann::json;
using TimePoint = std::chrono::system_clock::time_point;

constexpr const char* catalogName = "library.json";
constexpr const char* originalsName = "originals";

std::string formatDate(TimePoint t)
{
    const std::time_t secs = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<TimePoint> parseDate(const std::string& text)
{
    std::tm tm{};
    char z = 0;
    int n = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z, &n)
            != 7
        || z != 'Z' || static_cast<std::size_t>(n) != text.size())
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::optional<PhotoAuthorization> authorizationFromRaw(const std::string& raw)
{
    for (auto s : {PhotoAuthorization::restricted, PhotoAuthorization::denied, PhotoAuthorization::authorized,
                   PhotoAuthorization::limited})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

std::string newIdentifier(const char* suffix)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + suffix;
}

std::string errorText(const std::error_code& ec) { return ec.message(); }

// The stored file keeps the original's extension so other programs can open it.
std::string storedName(const std::string& id, const std::string& originalFilename)
{
    std::string name = id.substr(0, id.find('/'));
    auto dot = originalFilename.rfind('.');
    if (dot != std::string::npos && dot > 0 && originalFilename.size() - dot <= 33)
        name += originalFilename.substr(dot);
    return name;
}

} // namespace

std::string_view rawValue(PhotoAuthorization status)
{
    switch (status) {
    case PhotoAuthorization::notDetermined: return "notDetermined";
    case PhotoAuthorization::restricted: return "restricted";
    case PhotoAuthorization::denied: return "denied";
    case PhotoAuthorization::authorized: return "authorized";
    case PhotoAuthorization::limited: return "limited";
    }
    return "notDetermined";
}

std::string_view rawValue(PhotoResourceType type)
{
    return type == PhotoResourceType::video ? "video" : "photo";
}

PhotoLibrary::PhotoLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path PhotoLibrary::standardFolder() { return picturesFolder() / "Photos Library"; }

std::shared_ptr<PhotoLibrary> PhotoLibrary::standard()
{
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::weak_ptr<PhotoLibrary>> libraries;
    const auto folder = standardFolder();
    std::lock_guard lock(mutex);
    auto& slot = libraries[folder];
    if (auto existing = slot.lock())
        return existing;
    auto library = std::make_shared<PhotoLibrary>(folder);
    slot = library;
    return library;
}

PhotoLibrary::Catalog& PhotoLibrary::catalogLocked()
{
    if (catalog_)
        return *catalog_;
    const auto path = folder_ / catalogName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (ec)
            throw PhotoLibraryError("The photo library can't be read: " + errorText(ec));
        return catalog_.emplace();
    }
    auto text = readWholeFile(path);
    if (!text)
        throw PhotoLibraryError("The photo library's catalog can't be read.");
    Catalog catalog;
    try {
        const json j = json::parse(*text);
        if (auto it = j.find("authorization"); it != j.end())
            catalog.authorization = authorizationFromRaw(it->get<std::string>());
        for (const auto& a : j.value("assets", json::array())) {
            PhotoAsset asset;
            asset.localIdentifier = a.at("localIdentifier").get<std::string>();
            asset.originalFilename = a.at("originalFilename").get<std::string>();
            asset.type = a.at("type").get<std::string>() == "video" ? PhotoResourceType::video
                                                                     : PhotoResourceType::photo;
            if (auto it = a.find("creationDate"); it != a.end())
                asset.creationDate = parseDate(it->get<std::string>());
            asset.path = a.at("path").get<std::string>();
            catalog.assets.push_back(std::move(asset));
        }
        for (const auto& a : j.value("albums", json::array())) {
            PhotoAlbum album;
            album.localIdentifier = a.at("localIdentifier").get<std::string>();
            album.title = a.at("title").get<std::string>();
            album.assetIdentifiers = a.value("assetIdentifiers", std::vector<std::string>{});
            catalog.albums.push_back(std::move(album));
        }
    } catch (const json::exception& e) {
        // Never start afresh over a damaged catalog: that would lose it.
        throw PhotoLibraryError(std::string("The photo library's catalog is damaged: ") + e.what());
    }
    return catalog_.emplace(std::move(catalog));
}

void PhotoLibrary::saveLocked(const Catalog& catalog)
{
    json j = json::object();
    if (catalog.authorization)
        j["authorization"] = std::string(rawValue(*catalog.authorization));
    json assets = json::array();
    for (const auto& a : catalog.assets) {
        json o = {{"localIdentifier", a.localIdentifier},
                  {"originalFilename", a.originalFilename},
                  {"type", std::string(rawValue(a.type))},
                  {"path", a.path}};
        if (a.creationDate)
            o["creationDate"] = formatDate(*a.creationDate);
        assets.push_back(std::move(o));
    }
    json albums = json::array();
    for (const auto& a : catalog.albums)
        albums.push_back(
            {{"localIdentifier", a.localIdentifier}, {"title", a.title}, {"assetIdentifiers", a.assetIdentifiers}});
    j["assets"] = std::move(assets);
    j["albums"] = std::move(albums);

    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec)
        throw PhotoLibraryError("Couldn't create the photo library: " + errorText(ec));
    if (auto err = writeFileAtomically(folder_ / catalogName,
                                       j.dump(1, '\t', false, json::error_handler_t::replace) + "\n"))
        throw PhotoLibraryError("Couldn't save the photo library: " + *err);
}

PhotoAuthorization PhotoLibrary::authorizationStatus()
{
    std::lock_guard lock(mutex_);
    try {
        return catalogLocked().authorization.value_or(PhotoAuthorization::notDetermined);
    } catch (const PhotoLibraryError&) {
        return PhotoAuthorization::notDetermined;
    }
}

PhotoAuthorization PhotoLibrary::requestAuthorization()
{
    std::lock_guard lock(mutex_);
    try {
        auto& catalog = catalogLocked();
        if (catalog.authorization)
            return *catalog.authorization;
        Catalog next = catalog;
        next.authorization = PhotoAuthorization::authorized;
        saveLocked(next);
        catalog = std::move(next);
    } catch (const PhotoLibraryError&) {
        // Nothing to ask on Linux; a library that can't be written fails at
        // the change, with its reason.
    }
    return PhotoAuthorization::authorized;
}

void PhotoLibrary::setAuthorizationStatus(PhotoAuthorization status)
{
    std::lock_guard lock(mutex_);
    auto& catalog = catalogLocked();
    Catalog next = catalog;
    if (status == PhotoAuthorization::notDetermined)
        next.authorization.reset();
    else
        next.authorization = status;
    saveLocked(next);
    catalog = std::move(next);
}

std::string PhotoLibrary::createAsset(const AssetCreationRequest& request)
{
    std::lock_guard lock(mutex_);
    auto& catalog = catalogLocked();

    const auto originals = folder_ / originalsName;
    std::error_code ec;
    std::filesystem::create_directories(originals, ec);
    if (ec)
        throw PhotoLibraryError("Couldn't create the photo library: " + errorText(ec));

    PhotoAsset asset;
    asset.localIdentifier = newIdentifier("/L0/001");
    asset.originalFilename = request.originalFilename;
    asset.type = request.type;
    asset.creationDate = request.creationDate;
    const std::string stored = storedName(asset.localIdentifier, request.originalFilename);
    asset.path = std::string(originalsName) + "/" + stored;
    const auto dest = originals / stored;

    // Take the file in: a rename on the same file system; across file
    // systems a flushed copy, and the source goes only once the catalog
    // holds the asset.
    bool copied = false;
    if (auto e = renameNoReplace(request.file, dest)) {
        if (e.value() != EXDEV)
            throw PhotoLibraryError("Couldn't move the file into the photo library: " + errorText(e));
        auto tmp = copyToTemporary(request.file, originals, Flush::toDisk, ec);
        if (ec)
            throw PhotoLibraryError("Couldn't copy the file into the photo library: " + errorText(ec));
        struct stat st {};
        if (::stat(request.file.c_str(), &st) == 0) {
            const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            ::utimensat(AT_FDCWD, tmp.c_str(), times, 0);
        }
        if (auto e2 = renameNoReplace(tmp, dest)) {
            ::unlink(tmp.c_str());
            throw PhotoLibraryError("Couldn't copy the file into the photo library: " + errorText(e2));
        }
        copied = true;
    }

    Catalog next = catalog;
    if (request.albumIdentifier) {
        for (auto& album : next.albums)
            if (album.localIdentifier == *request.albumIdentifier) {
                album.assetIdentifiers.push_back(asset.localIdentifier);
                break;
            }
    }
    next.assets.push_back(asset);
    try {
        saveLocked(next);
    } catch (...) {
        // Undo: the caller still needs its file. A failed move back leaves
        // the only copy in originals rather than deleting it.
        if (copied)
            ::unlink(dest.c_str());
        else
            (void)renameNoReplace(dest, request.file);
        throw;
    }
    catalog = std::move(next);
    if (copied)
        ::unlink(request.file.c_str());
    return asset.localIdentifier;
}

std::vector<PhotoAlbum> PhotoLibrary::albums(const std::string& title)
{
    std::lock_guard lock(mutex_);
    std::vector<PhotoAlbum> found;
    for (const auto& album : catalogLocked().albums)
        if (album.title == title)
            found.push_back(album);
    return found;
}

std::optional<PhotoAlbum> PhotoLibrary::album(const std::string& localIdentifier)
{
    std::lock_guard lock(mutex_);
    for (const auto& album : catalogLocked().albums)
        if (album.localIdentifier == localIdentifier)
            return album;
    return std::nullopt;
}

std::string PhotoLibrary::createAlbum(const std::string& title)
{
    std::lock_guard lock(mutex_);
    auto& catalog = catalogLocked();
    Catalog next = catalog;
    PhotoAlbum album;
    album.localIdentifier = newIdentifier("/L0/040");
    album.title = title;
    next.albums.push_back(album);
    saveLocked(next);
    catalog = std::move(next);
    return album.localIdentifier;
}

void PhotoLibrary::addAsset(const std::string& assetIdentifier, const std::string& albumIdentifier)
{
    std::lock_guard lock(mutex_);
    auto& catalog = catalogLocked();
    Catalog next = catalog;
    bool assetKnown = false;
    for (const auto& a : next.assets)
        assetKnown = assetKnown || a.localIdentifier == assetIdentifier;
    PhotoAlbum* album = nullptr;
    for (auto& a : next.albums)
        if (a.localIdentifier == albumIdentifier)
            album = &a;
    if (!assetKnown || !album)
        throw PhotoLibraryError("The asset or the album no longer exists.");
    album->assetIdentifiers.push_back(assetIdentifier);
    saveLocked(next);
    catalog = std::move(next);
}

void PhotoLibrary::deleteAlbum(const std::string& localIdentifier)
{
    std::lock_guard lock(mutex_);
    auto& catalog = catalogLocked();
    Catalog next = catalog;
    std::erase_if(next.albums, [&](const PhotoAlbum& a) { return a.localIdentifier == localIdentifier; });
    saveLocked(next);
    catalog = std::move(next);
}

std::vector<PhotoAsset> PhotoLibrary::assets()
{
    std::lock_guard lock(mutex_);
    return catalogLocked().assets;
}

std::vector<PhotoAlbum> PhotoLibrary::allAlbums()
{
    std::lock_guard lock(mutex_);
    return catalogLocked().albums;
}

} // namespace tavro
