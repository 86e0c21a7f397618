/*
 * Starting reports success; stopping returns nullopt, meaning no stop began.
 */
#include "main/mame_process.h"

namespace vx {

Result<void> start_mame(const WeakWindow&) { return ok(); }

std::optional<MAMEStop> end_mame(const WeakWindow&) { return std::nullopt; }

}  // namespace vx
