#pragma once
// What is known about one file to be filed: from a "begin" message or a USB
// camera file.

#include "state/Records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavro {

struct IncomingMeta {
    std::string hash; // 64 lower-case hex characters of the SHA-256
    std::int64_t size = 0;
    std::string name;
    std::string mime; // empty when unknown
    AssetKind kind = AssetKind::photo;
    std::optional<Date> taken;
    std::optional<Date> modified;
    std::string path; // on the phone; empty when unknown
    // The file's bytes are on the disk already (a verified upload flushed
    // them): filing it moves it without flushing them a second time.
    bool onDisk = false;
};

} // namespace tavro
