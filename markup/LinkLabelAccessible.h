#pragma once

// What assistive technology reads of a TLinkLabel: the label as static text
// named by its plain text (no markup, entities decoded), and each link as a
// child with the link role, its visible text as name, its address as value,
// and the press and focus actions. The children follow the label's caption as
// it changes.
//
// GUI thread only.

namespace orveld {

// Makes every TLinkLabel answer through these interfaces; idempotent.
void InstallLinkLabelAccessible();

} // namespace orveld
