#pragma once

// Waiting in the GUI thread without freezing it.

namespace orveld {

// Lets `ms` milliseconds of the clock in use pass in a nested event loop, so
// posted work, transfers and input keep flowing meanwhile. Under a test's clock
// the time passes at once and only what is already pending runs.
void SleepProcessingEvents(int ms);

} // namespace orveld
