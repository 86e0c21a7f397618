#pragma once

namespace vx {

class Launcher;

// Connects every callback of the launcher's window and its globals to its handler, replacing
// any earlier one. The window goes before the launcher does, and its handlers with it.
void register_handlers(Launcher& launcher);

}  // namespace vx
