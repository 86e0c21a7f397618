/*
 * Lists the processes below a given one by reading /proc once: each numeric entry's pid and its
 * parent from its stat file are gathered, sorted by pid, and then marked in repeated passes until
 * none changes. The marked pids come back in ascending order in an array the caller frees;
 * parent_of and by_pid only serve vx_descendants.
 */
#include "platform/process_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct entry {
    pid_t pid;
    pid_t parent;
    int below; /* descends from the ancestor */
};

/* The parent named by /proc/<pid>/stat ("pid (name) state ppid ..."; the name may hold any
 * byte, ")" included); -1 when the process is gone. */
static pid_t parent_of(const char* pid_text)
{
    char path[64];
    char text[512];
    size_t length = strlen(pid_text);
    /* A pid text over 20 bytes is refused, so "/proc/", the text and "/stat" with its terminator
       fit well within the 64 bytes. */
    if (length > 20) return -1;
    memcpy(path, "/proc/", 6);
    memcpy(path + 6, pid_text, length);
    memcpy(path + 6 + length, "/stat", 6);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t got;
    do got = read(fd, text, sizeof text - 1);
    while (got < 0 && errno == EINTR);
    close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    /* The last ")" ends the name even when the name holds one; the single state character between
       two spaces must follow, and the parent id starts four bytes on. */
    const char* close_paren = strrchr(text, ')');
    if (!close_paren || close_paren[1] != ' ' || !close_paren[2] || close_paren[3] != ' ')
        return -1;
    return (pid_t)strtol(close_paren + 4, NULL, 10);
}

static int by_pid(const void* a, const void* b)
{
    const pid_t x = ((const struct entry*)a)->pid;
    const pid_t y = ((const struct entry*)b)->pid;
    return (x > y) - (x < y);
}

pid_t* vx_descendants(pid_t ancestor, size_t* count)
{
    *count = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return NULL;
    struct entry* entries = NULL;
    size_t used = 0;
    size_t room = 0;
    const struct dirent* item;
    while ((item = readdir(proc)) != NULL) {
        /* Only entries whose name starts with a digit from 1 to 9 are processes, so entries such
           as "self" are skipped. */
        if (item->d_name[0] < '1' || item->d_name[0] > '9') continue;
        const pid_t parent = parent_of(item->d_name);
        if (parent < 0) continue;
        if (used == room) {
            /* Room starts at 512 entries and doubles; a failed growth gives up with NULL and a
               count of 0. */
            room = room ? room * 2 : 512;
            struct entry* grown = realloc(entries, room * sizeof *entries);
            if (!grown) {
                free(entries);
                closedir(proc);
                return NULL;
            }
            entries = grown;
        }
        entries[used].pid = (pid_t)strtol(item->d_name, NULL, 10);
        entries[used].parent = parent;
        entries[used].below = 0;
        ++used;
    }
    closedir(proc);

    /* Marked from the ancestor down, a generation or more a pass. */
    qsort(entries, used, sizeof *entries, by_pid);
    size_t found = 0;
    /* A pass reads marks set earlier in the same pass, so one pass can cover several generations.
       With ancestor 100, 200 (parent 100) and 150 (parent 200), pass one marks only 200, as 150
       sorts first; pass two marks 150; pass three changes nothing and ends the loop. */
    for (int changed = 1; changed;) {
        changed = 0;
        for (size_t i = 0; i < used; ++i) {
            if (entries[i].below) continue;
            int below = entries[i].parent == ancestor;
            if (!below) {
                const struct entry key = {entries[i].parent, 0, 0};
                /* The binary search depends on the sort by pid above. */
                const struct entry* parent = bsearch(&key, entries, used, sizeof *entries, by_pid);
                below = parent && parent->below;
            }
            if (below) {
                entries[i].below = 1;
                ++found;
                changed = 1;
            }
        }
    }
    /* With nothing found, or when malloc fails, NULL comes back and the count stays 0. */
    pid_t* result = found ? malloc(found * sizeof *result) : NULL;
    if (result) {
        size_t n = 0;
        for (size_t i = 0; i < used; ++i)
            if (entries[i].below) result[n++] = entries[i].pid;
        *count = n;
    }
    free(entries);
    return result;
}
