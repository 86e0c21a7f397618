/*
 * Judges from stat results and the user and group databases whether only a file's owner or root
 * can change it, and on that basis which folders and symbolic links a write may go through;
 * followed_links uses open_folder to check each link's folder before taking the next hop.
 */
#include "platform/file_trust.h"

#include "platform/path_text.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

namespace {

// An entry of the user or group database (getpwuid_r, getgrgid_r), its texts in `buffer`.
template <typename Entry, typename Id, typename Lookup>
bool look_up(Id id, Lookup lookup, Entry& entry, std::vector<char>& buffer)
{
    // Doubles from 4 KiB on ERANGE up to 1 MiB; an entry that still does not fit then counts as
    // not found.
    buffer.resize(4096);
    for (;;) {
        Entry* found = nullptr;
        const int err = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        if (err == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return err == 0 && found != nullptr;
    }
}

// Whether `gid` is the private group of the user `owner`: named as the user is, with no other
// member, so that its right to write is the owner's alone.
bool private_group(gid_t gid, uid_t owner)
{
    passwd user{};
    group members{};
    std::vector<char> user_buffer, group_buffer;
    if (!look_up(owner, ::getpwuid_r, user, user_buffer) ||
        !look_up(gid, ::getgrgid_r, members, group_buffer))
        return false;
    const std::string_view name = user.pw_name;
    if (name != members.gr_name) return false;
    // The member list may be empty or name only the owner; any other name fails.
    for (char** member = members.gr_mem; *member; ++member)
        if (name != *member) return false;
    return true;
}

}  // namespace

bool only_owner_writes(const struct stat& st)
{
    if (st.st_mode & S_IWOTH) return false;
    return (st.st_mode & S_IWGRP) == 0 || private_group(st.st_gid, st.st_uid);
}

bool kept_folder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
        only_owner_writes(st);
}

std::string folder_of(const std::string& name)
{
    const auto parent = parent_by_components(name);
    // "." stands in when parent_by_components yields nothing or an empty text, so the result is
    // never empty.
    return parent && !parent->empty() ? std::string(*parent) : std::string(".");
}

std::string name_in_folder(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<Folder> open_folder(const std::string& path, int flags)
{
    auto fd = open_file(path, flags | O_DIRECTORY | O_NOCTTY);
    struct stat st {};
    // Judged through the open descriptor, so a later rename of the path cannot swap the folder
    // that was checked.
    if (!fd || ::fstat(fd->get(), &st) != 0) return std::nullopt;
    return Folder{std::move(fd).value(), kept_folder(st)};
}

std::optional<std::string> followed_links(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat own {};
        // A missing name or one that is not a link ends the walk, so a name still to be created
        // comes back unchanged.
        if (::lstat(path.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return path;
        const auto folder = open_folder(folder_of(path));
        if ((own.st_uid != ::geteuid() && own.st_uid != 0) || !folder || !folder->kept)
            return std::nullopt;
        std::string text(4096, '\0');
        const ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
        // A text filling the whole buffer may be cut short, so it is refused.
        if (got <= 0 || static_cast<std::size_t>(got) >= text.size()) return std::nullopt;
        text.resize(static_cast<std::size_t>(got));
        // A relative target resolves against the link's folder.
        path = text.front() == '/' ? text : folder_of(path) + "/" + text;
    }
    return std::nullopt;
}

}  // namespace vx
