#pragma once

// The console's own update component (MyWebUpdate1). Loading it with the
// console's settings registers the console in the Global Catalog; a build
// without an update site (the system's package manager updates the console)
// removes such an entry again instead. Afterwards the component never writes
// the catalog: the console re-targets it at other products' entries.
// GUI thread only.

class QObject;

namespace orveld {
class TMyWebUpdate;
}

// Made as a child of `parent`, loaded, and read-only towards the catalog.
orveld::TMyWebUpdate* CreateConsoleComponent(QObject* parent);
