/*
 * Reports success for each key and forwards nothing to MAME.
 */
#include "main/keys.h"

namespace vx {

Result<void> send_keypess_macos(const WeakWindow&, const std::string&, bool) { return ok(); }

}  // namespace vx
