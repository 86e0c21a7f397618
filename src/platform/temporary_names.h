#pragma once

#include <sys/types.h>

#include <fcntl.h>

#include <string>

#include "platform/fd.h"
#include "platform/result.h"

namespace vx {

// The names of the file writer's temporary files (platform/staged_file.h, platform/
// file_group.h): <target>.vexillo-tmp, then <target>.vexillo-tmp1 to 7, names only this program
// uses. What stands at one and is not a file this program could have left (a folder, a FIFO, a
// link, a file with another name too, another user's file) is never opened, followed or
// removed: the next name is used instead. A temporary file is locked from its creation until
// it is renamed or removed, so two writers of the same file (threads or processes) take turns,
// and a writer that was killed leaves a file that the next writer removes.

inline constexpr int kTemporaryNames = 8;

// The temporary name `index` (0 to kTemporaryNames - 1) for `target`; 0 is the one a write
// uses unless something else is there.
std::string temporary_name(const std::string& target, int index = 0);

// Every open at a temporary name: it never waits (for a FIFO's reader) and never follows a link.
inline constexpr int kOpenTemporary = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

// What this program can have left at a temporary name: a regular file of this user's, of no
// other name. Another user's file there is theirs, whatever its name.
bool could_be_a_leftover(const struct stat& st);

struct Temporary {
    std::string name;
    UniqueFd file;  // created afresh, and locked
    int index = 0;  // of the name
};

// A new file at the first temporary name of `target` that is free for it, made with `mode`
// (narrowed by the file-creation mask). A writer at work at a name is waited for until `until`;
// what a killed writer left there is removed, and so is what killed writers left at the later
// names.
Result<Temporary> open_temporary(const std::string& target, Deadline until, mode_t mode = 0666);

// Removes what writers that were killed left at the temporary names after `index` (-1: at all
// of them); none of them is waited for.
void remove_leftovers_after(const std::string& target, int index);

}  // namespace vx
