#pragma once

// The font the programs' forms are laid out for: their fixed sizes and
// positions assume it. GUI thread only.

#include <QFont>

namespace orveld {

QFont FormFont();

} // namespace orveld
