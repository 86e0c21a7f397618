#pragma once

#include "main/posting.h"

namespace vx {

// Starts a sound_player worker that plays the About page's clips.
void do_fart(const WeakWindow& window);

}  // namespace vx
