#pragma once
// Spreads every bit of a hash over all 64 (the finaliser of MurmurHash3), so
// that keys made by tests and other programs, which share long runs, still
// fall into shards and table places evenly.

#include <cstdint>

namespace tavro {

inline std::uint64_t mixHash(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

} // namespace tavro
