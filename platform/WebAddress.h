#pragma once

// Which link addresses the programs hand to the desktop. Links come from release
// notes that a product's server wrote: only a real web address may leave the
// program, never a scheme that merely starts alike ("httpx:", "http-foo:"), which
// would reach whatever handler the desktop has registered for it.

#include <QString>

namespace orveld {

// True for a valid http or https address, the scheme in any case.
bool IsWebAddress(const QString& uri);

// True for a valid "mailto:" address, the scheme in any case.
bool IsMailAddress(const QString& uri);

} // namespace orveld
