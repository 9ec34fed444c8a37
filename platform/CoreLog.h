#pragma once

// A trace of what the Qt-free core keeps silent towards the user: a catalog
// that cannot be written, a store that cannot be opened. Each line has a
// category ("orveld.catalog") and a text. Without a sink a line goes to stderr
// as "orveld.catalog: text"; the programs route the lines into Qt's logging
// categories of the same names (RouteCoreLogToQt), where QT_LOGGING_RULES can
// silence them.
//
// Threading: a line may be logged from any thread; set the sink before other
// threads log.

#include <functional>
#include <string_view>

namespace orveld {

using CoreLogSink = std::function<void(std::string_view category, std::string_view text)>;

// Replaces where lines go (an empty sink: stderr again); returns the sink before.
CoreLogSink SetCoreLogSink(CoreLogSink sink);

// Logs a warning line.
void CoreLogWarning(std::string_view category, std::string_view text);

} // namespace orveld
