#pragma once
// The process's limit on open descriptors. Every phone connection, partial
// file and staged import holds one, and the usual soft limit (1024) is far
// below what the system allows.

#include <cstdint>

namespace tavro {

// Raises the soft limit to the hard limit. Returns the soft limit in force
// afterwards (unchanged when it cannot be raised), 0 when it cannot be read.
std::uint64_t raiseDescriptorLimit();

} // namespace tavro
