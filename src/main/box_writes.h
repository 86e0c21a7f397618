#pragma once

#include <functional>

namespace vx {

// Workers that write an image or an SSID into the MAME folder are counted, so the program can
// let them finish before it ends and no box file is left half written.

// Starts a detached worker like spawn_worker, counted as a box-file writer from this call until
// `body` has returned.
void spawn_box_writer(const char* name, std::function<void()> body);

// The number of box-file writers under way.
int box_writers_running();

// Blocks until no box-file writer runs.
void wait_for_box_writers();

}  // namespace vx
