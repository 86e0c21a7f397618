#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vx {

// A file descriptor that is closed when dropped. The one owner of a descriptor in the program.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release();
    // Closes the held descriptor, if any, and holds `fd` instead.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The reads and writes below retry a call that a signal interrupted, and nothing else; an error
// carries the system's text and its errno as the code.

// open(2) with O_CLOEXEC added.
Result<UniqueFd> open_file(const std::string& path, int flags, mode_t mode = 0666);
// openat(2) with O_CLOEXEC added: `path` looked up in the folder open as `folder`.
Result<UniqueFd> open_file_at(int folder, const std::string& path, int flags, mode_t mode = 0666);

// Opens a regular file for reading. Anything else at the path (a FIFO, a device, a folder, a
// socket) is refused at once: a FIFO nobody writes to would keep the open, or the read, waiting.
Result<UniqueFd> open_regular_file(const std::string& path);

// One read(2) of at most `size` bytes; 0 at the end of the file.
Result<std::size_t> read_some(int fd, void* out, std::size_t size);

// Reads until `size` bytes arrived or the file ended; the number read.
Result<std::size_t> read_full(int fd, void* out, std::size_t size);

// A flag, set once from any thread, that ends reads waiting in read_some_until().
class ReadCancel {
public:
    ReadCancel();
    void cancel();
    // Readable once cancelled; -1 when no pipe could be made (the reads then never end early).
    int fd() const { return read_end_.get(); }

private:
    UniqueFd read_end_;
    UniqueFd write_end_;
};

// As read_some(), but 0 at once, as at the end of the file, when `cancel` is set, also while it
// waits for data.
Result<std::size_t> read_some_until(int fd, void* out, std::size_t size, const ReadCancel& cancel);

// Everything from the current position to the end of the file; an error (EFBIG) once more than
// `limit` bytes arrived.
Result<std::string> read_to_end(int fd, std::size_t limit = std::string::npos);

// The system's text for an errno value.
std::string errno_text(int err);

// Lock waits end at a moment: a write or read that takes several locks waits for them in all
// for at most its bound.
using Deadline = std::chrono::steady_clock::time_point;
inline Deadline deadline_after(std::chrono::milliseconds wait)
{
    return std::chrono::steady_clock::now() + wait;
}
// The bound of one read or write of a file: far longer than the launcher's own readers and
// writers hold a lock, and no hang when another user's program holds one for good (anyone who
// may read a file may lock it).
inline constexpr std::chrono::milliseconds kLockWait{1000};
// The same on the UI thread, which meanwhile draws nothing and takes no input.
inline constexpr std::chrono::milliseconds kLockWaitOnUIThread{250};

// Takes flock(2)'s lock `how` (LOCK_SH, LOCK_EX) on the file, trying again while another holds
// it, until `until`. True once held, and on a file system without locks (the file goes on
// unlocked); false when the time ran out.
bool lock_file(int fd, int how, Deadline until);

// Writes all `size` bytes.
Result<void> write_all(int fd, const void* data, std::size_t size);
inline Result<void> write_all(int fd, std::string_view text)
{
    return write_all(fd, text.data(), text.size());
}

}  // namespace vx
