/*
 * Decides from environment variables alone whether a windowed program can reach a display.
 */
#include "DisplayCheck.h"

#include <cstdlib>
#include <cstring>

namespace orveld {

namespace {

bool nonEmpty(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

} // namespace

bool DisplayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // An unset or empty platform, or one starting with xcb or wayland, needs DISPLAY or
    // WAYLAND_DISPLAY; any other platform passes.
    const bool desktopPlatform = !platform || !*platform || std::strncmp(platform, "xcb", 3) == 0 ||
                                 std::strncmp(platform, "wayland", 7) == 0;
    return !desktopPlatform || nonEmpty("DISPLAY") || nonEmpty("WAYLAND_DISPLAY");
}

} // namespace orveld
