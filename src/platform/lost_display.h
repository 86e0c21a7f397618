#pragma once

namespace vx {

// From now on a lost connection of any Xlib display of this process (Qt draws through one on
// its render thread) calls `lost` on the thread that noticed it, instead of having that thread
// end the program while another thread may be ending it too. `lost` must not return; when it
// does, the program ends as before. Call it once the application object exists, so that it
// replaces what the toolkit installed.
void on_lost_x_display(void (*lost)());

}  // namespace vx
