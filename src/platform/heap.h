#pragma once

namespace vx {

// Hands the pages that malloc holds free, in every arena, back to the system. glibc keeps what a
// thread freed in that thread's arena, so memory that passed through a worker (a flood of console
// text, say) would otherwise stay with the program for good.
void return_free_heap_pages();

}  // namespace vx
