#pragma once

// Routes the core's log lines (CoreLog.h) into Qt's logging: a warning in the
// Qt logging category of the line's category name. Only the first call sets
// the sink; later ones change nothing.

namespace orveld {

void RouteCoreLogToQt();

} // namespace orveld
