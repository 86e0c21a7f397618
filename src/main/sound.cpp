#include "main/sound.h"

namespace vx {

void do_fart(const WeakWindow&) {}

}  // namespace vx
