#ifndef VX_PLATFORM_PROCESS_TREE_H
#define VX_PLATFORM_PROCESS_TREE_H

/* Plain C: the keeper program (keeper.c) uses it as well as the launcher. */

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The processes that descend from `ancestor` (its children, theirs, and so on) as one look at
 * /proc finds them, `ancestor` itself not among them: an array to free(), and its length in
 * `*count`. NULL with a count of 0 when there are none, or when /proc cannot be read. */
pid_t* vx_descendants(pid_t ancestor, size_t* count);

#ifdef __cplusplus
}
#endif

#endif
