#pragma once
// Sums of numbers a phone announces: saturating, so no value it sends can
// overflow a counter.

#include <cstdint>
#include <limits>

namespace tavro {

constexpr std::int64_t satAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

} // namespace tavro
