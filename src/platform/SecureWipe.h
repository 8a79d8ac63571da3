#pragma once
// Wiping secrets (keys, their text) from memory once they are no longer needed.

#include <cstddef>

namespace tavro {

// Overwrites size bytes at data with zeros, in a way the compiler keeps even
// when the memory is freed right after.
void secureWipe(void* data, std::size_t size);

} // namespace tavro
