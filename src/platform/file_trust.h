#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/fd.h"

namespace vx {

// Whose hands a file or folder may have passed through, for the file writer (platform/
// staged_file.h, platform/file_group.h): which folders and links it may go through, and what it
// may trust that it finds there.

// Whether no one but the owner (and root) may write the file or folder: no write bit for
// others, and one for the group only where the group is the owner's private one (named as the
// user is, with no other member).
bool only_owner_writes(const struct stat& st);

// A folder in which no one but this user and root may add, rename or remove names: what its
// names stand for changes only in their hands.
bool kept_folder(const struct stat& st);

// The folder that holds `name` ("." for a bare name), and `path`'s last component.
std::string folder_of(const std::string& name);
std::string name_in_folder(const std::string& path);

// A folder held open: its names are looked up in the folder that was checked, whatever its path
// comes to name meanwhile.
struct Folder {
    UniqueFd fd;
    bool kept = false;  // kept_folder()
};
std::optional<Folder> open_folder(const std::string& path, int flags = O_PATH);

// What a write of `path` reaches through symbolic links, each followed only where this user or
// root made it in a kept folder: another user's link, or one that another user may put in place
// of this user's own, may point at a file of this user's that they may not write themselves.
// Nullopt when a link on the way is not to be followed, or cannot be read.
std::optional<std::string> followed_links(std::string path);

}  // namespace vx
