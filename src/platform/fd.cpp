/*
 * Thin wrappers over POSIX descriptors: UniqueFd owns each one, the opens always add O_CLOEXEC,
 * and the read and write loops retry EINTR and turn other failures into Error values with the
 * strerror text and errno code. read_some_until pairs the file with ReadCancel's pipe in poll(2)
 * so another thread can end a blocking read. lock_file polls a non-blocking flock with a growing
 * pause until its deadline.
 */
#include "platform/fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace vx {

namespace {

Error errno_error(int err) { return Error{std::strerror(err), err}; }

}  // namespace

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

bool lock_file(int fd, int how, Deadline until)
{
    // Short pauses at first: the launcher's own holders let go within milliseconds.
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (::flock(fd, how | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;  // no locks here (ENOLCK, EOPNOTSUPP, ...)
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        // The sleep is clipped to the time left, so the loop never oversleeps the deadline.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, until - now));
        // Pauses grow 0.5, 1, 2, 4, 8, 16 ms, then stay at 20 ms.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Result<UniqueFd> open_file(const std::string& path, int flags, mode_t mode)
{
    return open_file_at(AT_FDCWD, path, flags, mode);
}

Result<UniqueFd> open_file_at(int folder, const std::string& path, int flags, mode_t mode)
{
    for (;;) {
        const int fd = ::openat(folder, path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return errno_error(errno);
    }
}

Result<UniqueFd> open_regular_file(const std::string& path)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    auto file = open_file(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!file) return file.error();
    struct stat st {};
    // fstat on the opened descriptor checks the very file opened, not whatever the path names
    // later.
    if (::fstat(file->get(), &st) != 0) return errno_error(errno);
    if (!S_ISREG(st.st_mode)) return Error{"not a regular file"};
    // Only after the type check is O_NONBLOCK cleared, so later reads of the regular file block
    // normally.
    const int flags = ::fcntl(file->get(), F_GETFL);
    if (flags < 0 || ::fcntl(file->get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno_error(errno);
    return file;
}

Result<std::size_t> read_some(int fd, void* out, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, out, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return errno_error(errno);
    }
}

ReadCancel::ReadCancel()
{
    int fds[2] = {-1, -1};
    // A non-blocking write end keeps cancel() from blocking even if repeated calls fill the pipe.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
}

void ReadCancel::cancel()
{
    // Never read: one byte keeps the pipe readable for every reader.
    const char byte = 1;
    if (write_end_.valid()) (void)!::write(write_end_.get(), &byte, 1);
}

Result<std::size_t> read_some_until(int fd, void* out, std::size_t size, const ReadCancel& cancel)
{
    for (;;) {
        pollfd polled[2] = {{fd, POLLIN, 0}, {cancel.fd(), POLLIN, 0}};
        // With no pipe only the first entry is polled; polled[1].revents stays 0, so the cancel
        // branch is never taken.
        const int ready = ::poll(polled, cancel.fd() >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        // Cancellation wins when data and cancel are both ready.
        if (polled[1].revents != 0) return std::size_t{0};
        return read_some(fd, out, size);
    }
}

Result<std::size_t> read_full(int fd, void* out, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < size) {
        auto got = read_some(fd, bytes + done, size - done);
        if (!got) return got.error();
        // End of file ends the loop early, so the count returned may be below `size`.
        if (*got == 0) break;
        done += *got;
    }
    return done;
}

Result<std::string> read_to_end(int fd, std::size_t limit)
{
    std::string data;
    char buffer[16384];
    for (;;) {
        auto got = read_some(fd, buffer, sizeof buffer);
        if (!got) return got.error();
        if (*got == 0) return data;
        // Subtracting avoids overflowing data.size() + got: with limit 10, 8 held and 3 arriving,
        // 3 > 2 gives EFBIG.
        if (*got > limit - data.size()) return errno_error(EFBIG);
        data.append(buffer, *got);
    }
}

Result<void> write_all(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        // A short write advances past the bytes accepted and writes the rest.
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return ok();
}

}  // namespace vx
