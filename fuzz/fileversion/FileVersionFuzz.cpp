// Feeds arbitrary files to the version reader (PE and ELF containers and the
// version tree) and arbitrary text to the version comparison.

#include "FileVersionInfo.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"FileVersion", "ProductName", ""})
        orveld::versionInfoStringFromImage(bytes, name);
    // The same bytes read as a bare version tree reach the tree parser directly.
    orveld::versionInfoString(bytes, "FileVersion");

    if (size <= 64) {
        const auto half = bytes.size() / 2;
        try {
            orveld::CompareVersions(std::string(bytes.substr(0, half)), std::string(bytes.substr(half)));
        } catch (const orveld::ConvertError&) {
        }
    }
    return 0;
}
