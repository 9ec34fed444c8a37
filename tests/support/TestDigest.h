#pragma once

// The text of a `sha256` attribute for some bytes, for tests that publish files.

#include "Sha256.h"

#include <string>
#include <string_view>

namespace testsupport {

inline std::string sha256Hex(std::string_view bytes) {
    orveld::Sha256 hasher;
    hasher.Update(bytes);
    return orveld::Sha256Hex(hasher.Final());
}

} // namespace testsupport
