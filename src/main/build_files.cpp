/*
 * Both image choosers succeed at once; the executable chooser returns "", which means cancelled.
 */
#include "main/build_files.h"

namespace vx {

Result<void> choose_bootrom(const WeakWindow&) { return ok(); }

Result<void> choose_approm(const WeakWindow&) { return ok(); }

Result<std::string> choose_executable_file(const WeakWindow&) { return std::string(); }

}  // namespace vx
