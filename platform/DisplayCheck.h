#pragma once

// Whether a program with windows can start at all. Without a reachable
// windowing system Qt's platform plug-in aborts the program with a message
// about reinstalling it; the programs check first and say what is missing.

namespace orveld {

// True when the platform Qt would use has a display to talk to, or when the
// caller chose a platform explicitly (offscreen, vnc, ...): that is theirs.
bool DisplayAvailable();

} // namespace orveld
