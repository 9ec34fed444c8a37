#pragma once

// The update component's enumerations that the engine reads. TMyProxyMode lives
// with the proxy choice (ProxyDetection.h).

namespace orveld {

// How visible a run is.
enum TMyCheckMode { cmNormal, cmSilent, cmVerySilent, cmCheckOnly };
// When the confirmation offers its "Remember my choice" box.
enum TMyTurnOffMode { tmHidden, tmVisible, tmAuto };
// Which index entry a run may take.
enum TMyUpdateMode { umSetup, umPortable, umAuto };

} // namespace orveld
