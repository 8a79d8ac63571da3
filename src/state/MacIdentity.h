#pragma once
// This computer's lasting identity: an id and a P-256 key-agreement key,
// kept in "identity.json" (mode 0600) in the support folder.

#include "platform/P256Key.h"

#include <filesystem>
#include <string>

namespace tavro {

struct MacIdentity {
    std::string id;
    P256PrivateKey privateKey;

    // Loads the stored identity, or makes and stores a new one when the file is
    // missing or unusable. An unusable file is moved aside first (still 0600).
    static MacIdentity loadOrCreate(const std::filesystem::path& folder);
};

} // namespace tavro
