#pragma once

// libsodium for this folder's units; every entry point calls RequireSodium()
// before the first libsodium call.

#include <sodium.h>

namespace orveld {

// Initialises libsodium once per process. Throws std::runtime_error when it
// cannot (no usable random source).
void RequireSodium();

} // namespace orveld
