#pragma once
// What a phone is doing right now: its plan, finished files, uploads in
// flight and recent items. Memory only.

#include "Records.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavro {

struct LiveSession {
    struct Upload {
        std::string name;
        std::int64_t size = 0;
        std::int64_t received = 0;
        double bytesPerSecond = 0;
        bool operator==(const Upload&) const = default;
    };

    struct Item {
        // failed carries its message; the others carry nothing.
        enum class StateKind { failed, done, duplicate, transferring };
        struct State {
            StateKind kind = StateKind::transferring;
            std::string message; // only for failed
            static State failed(std::string m) { return {StateKind::failed, std::move(m)}; }
            static State done() { return {StateKind::done, {}}; }
            static State duplicate() { return {StateKind::duplicate, {}}; }
            static State transferring() { return {StateKind::transferring, {}}; }
            bool operator==(const State&) const = default;
        };

        std::string hash;
        std::string name;
        std::int64_t size = 0;
        State state;
        bool operator==(const Item&) const = default;
    };

    static constexpr std::size_t kMaxItems = 200;

    Date startedAt{};
    std::int64_t planCount = 0;
    std::int64_t planBytes = 0;
    std::int64_t doneCount = 0;
    std::int64_t doneBytes = 0;
    // Ordered by hash, so "first visited" is well defined.
    std::map<std::string, Upload> uploads;
    std::vector<Item> items; // oldest first

    // The largest upload in flight; the first visited wins a tie.
    std::optional<Upload> currentUpload() const;
    double totalBytesPerSecond() const;
    // In flight, or a plan not yet finished.
    bool isBusy() const;

    bool operator==(const LiveSession&) const = default;
};

} // namespace tavro
