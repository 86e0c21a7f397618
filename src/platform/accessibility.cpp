/*
 * Ignores `prompt`; true means the console's accessibility warning never shows.
 */
#include "platform/accessibility.h"

namespace vx {

bool accessibility_trusted(bool) { return true; }

}  // namespace vx
