#pragma once
// A start-at-login registration held in memory, which can be told to fail.

#include "platform/LoginItem.h"

#include <optional>
#include <string>

namespace tavro::test {

struct FakeLoginItem : LoginItemService {
    bool registered = false;
    // Set: every change fails with this description and nothing changes.
    std::optional<std::string> failure;
    int changes = 0;

    bool isEnabled() const override { return registered; }
    std::optional<std::string> setEnabled(bool enabled) override
    {
        ++changes;
        if (failure)
            return failure;
        registered = enabled;
        return std::nullopt;
    }
};

} // namespace tavro::test
