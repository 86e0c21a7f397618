/*
 * Opens a path without blocking, checks with fstat that it is a regular file, and then makes the
 * descriptor blocking again, so that later reads behave as usual.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vx {

Result<int> open_regular_file(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Error{std::strerror(errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close() may overwrite it.
        const int err = errno;
        ::close(fd);
        return Error{std::strerror(err)};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error{"not a regular file"};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK is needed because reads on the returned descriptor are expected to
    // block.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        return Error{std::strerror(err)};
    }
    return fd;
}

}  // namespace vx
