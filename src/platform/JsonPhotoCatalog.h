#pragma once
// The photo library's catalog as earlier versions kept it: one JSON file,
// "library.json", rewritten whole after every change. Read once, when such a
// library is first opened, to carry it over into the database.

#include "PhotoLibrary.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

struct JsonPhotoCatalog {
    struct Album {
        std::string localIdentifier;
        std::string title;
        std::vector<std::string> assetIdentifiers; // in the order they were added
    };
    std::optional<PhotoAuthorization> authorization;
    std::vector<PhotoAsset> assets;
    std::vector<Album> albums;
};

// Throws PhotoLibraryError when the file can't be read or isn't a catalog.
JsonPhotoCatalog readJsonPhotoCatalog(const std::filesystem::path& path);

std::optional<PhotoAuthorization> photoAuthorizationFromRaw(const std::string& raw);

} // namespace tavro
