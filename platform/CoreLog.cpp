/*
 * Keeps one replaceable sink behind a mutex; each warning goes either to the sink or to stderr as
 * a single line.
 */
#include "CoreLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace orveld {

namespace {
std::mutex sinkMutex;
CoreLogSink currentSink;
} // namespace

CoreLogSink SetCoreLogSink(CoreLogSink sink) {
    const std::lock_guard lock(sinkMutex);
    // The old sink ends up in the parameter and is returned to the caller.
    std::swap(currentSink, sink);
    return sink;
}

void CoreLogWarning(std::string_view category, std::string_view text) {
    const std::lock_guard lock(sinkMutex);
    // The sink runs under the lock, so lines from different threads never interleave, and a sink
    // must not log or set the sink itself.
    if (currentSink) {
        currentSink(category, text);
        return;
    }
    // Built as one string so it is written with a single fputs.
    const std::string line = std::string(category) + ": " + std::string(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

} // namespace orveld
