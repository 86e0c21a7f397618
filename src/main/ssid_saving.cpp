/*
 * Both SSID actions succeed at once without writing any file.
 */
#include "main/ssid_saving.h"

namespace vx {

Result<void> generate_ssid(const WeakWindow&) { return ok(); }

Result<void> check_custom_ssid(const WeakWindow&) { return ok(); }

}  // namespace vx
