/*
 * check_pentrel succeeds without posting, and check_pentrel_paths does nothing.
 */
#include "main/pentrel.h"

namespace vx {

Result<void> check_pentrel(const WeakWindow&) { return ok(); }

void check_pentrel_paths(MainWindow&) {}

}  // namespace vx
