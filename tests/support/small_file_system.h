#pragma once

// A small file system that a test can fill up, without root: a tmpfs mounted in a mount
// namespace of the calling process's own (under a user namespace of its own when it is not
// root). Meant for a forked child: the mount goes with the child, and nothing else sees it.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace vx::test {

namespace detail {

inline bool write_proc_file(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

}  // namespace detail

// Mounts a tmpfs of `bytes` at the folder `at`, seen by this process and its children only;
// false when the system allows no mount namespace here. Must be called while the process has
// one thread (a forked child); the user stays who it was.
inline bool mount_small_file_system(const std::string& at, std::size_t bytes)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return false;
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The user and group map to themselves.
        const std::string user = std::to_string(uid) + " " + std::to_string(uid) + " 1";
        const std::string group = std::to_string(gid) + " " + std::to_string(gid) + " 1";
        if (!detail::write_proc_file("/proc/self/setgroups", "deny") ||
            !detail::write_proc_file("/proc/self/uid_map", user) ||
            !detail::write_proc_file("/proc/self/gid_map", group))
            return false;
    }
    // Nothing mounted here reaches the namespace that the test runs in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    return ::mount("vexillo-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

// Fills the file system that holds `folder` with the file `folder`/filler, then frees `slack`
// bytes of it again; false when it could not be filled.
inline bool fill_file_system(const std::string& folder, std::size_t slack)
{
    const std::string filler = folder + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    static const char block[4096] = {};
    off_t size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block, sizeof block);
        if (n > 0) {
            size += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    const bool full = errno == ENOSPC;
    const off_t kept = size > static_cast<off_t>(slack) ? size - static_cast<off_t>(slack) : 0;
    const bool freed = ::ftruncate(fd, kept) == 0;
    ::close(fd);
    return full && freed;
}

}  // namespace vx::test
