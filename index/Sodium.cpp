#include "Sodium.h"

#include <stdexcept>

namespace orveld {

void RequireSodium() {
    // sodium_init() is itself safe to call from several threads and repeatedly.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("The cryptography library could not be initialised.");
}

} // namespace orveld
