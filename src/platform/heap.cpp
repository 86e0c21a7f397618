/*
 * Returns malloc's free pages to the system; does nothing outside glibc.
 */
#include "platform/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vx {

void return_free_heap_pages()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace vx
