#include "platform/write_in_place.h"

#include "platform/file_trust.h"
#include "platform/temporary_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace vx {

namespace {

constexpr const char* kLockedByAnother = "another program keeps it locked";

// A file written in place: followed where it is a link, as a plain write would.
constexpr int kOpenInPlace = O_WRONLY | O_NOCTTY | O_NONBLOCK;

// Past this, a shorter file written in place keeps its old bytes until the cut.
constexpr std::uint64_t kMostPadded = 1 << 20;

// Writes `bytes` over the file's old bytes, then cuts it to their length and syncs it.
Result<void> overwrite(int fd, std::string_view bytes, std::optional<char> pad)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno_error(errno);
    const auto old_size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t new_size = bytes.size();
    if (new_size > old_size) {
        // Room first, without changing the length: a full file system refuses here.
        int made = 0;
        while ((made = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(old_size),
                                   static_cast<off_t>(new_size - old_size))) != 0 &&
               errno == EINTR) {
        }
        if (made != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return errno_error(errno);
    }
    std::string padded;
    if (pad && old_size > new_size && old_size <= kMostPadded) {
        padded.reserve(old_size);
        padded.assign(bytes);
        padded.append(old_size - new_size, *pad);
        bytes = padded;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return errno_error(errno);
    if (auto written = write_all(fd, bytes); !written) return written;
    if (old_size > new_size && ::ftruncate(fd, static_cast<off_t>(new_size)) != 0)
        return errno_error(errno);
    if (::fsync(fd) != 0) return errno_error(errno);
    return ok();
}

// The file at `path` that a write of `bytes` made and was killed in: this user's, of one name,
// holding the start of them.
Result<UniqueFd> open_half_made(const std::string& path, std::string_view bytes)
{
    auto file = open_file(path, O_RDWR | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (!file) return file.error();
    struct stat st {};
    if (::fstat(file->get(), &st) != 0 || !could_be_a_leftover(st) ||
        static_cast<std::uint64_t>(st.st_size) > bytes.size())
        return errno_error(EEXIST);
    std::string start(static_cast<std::size_t>(st.st_size), '\0');
    auto got = read_full(file->get(), start.data(), start.size());
    if (!got || *got != start.size() || bytes.substr(0, start.size()) != start)
        return errno_error(EEXIST);
    return file;
}

}  // namespace

Error errno_error(int err) { return Error{errno_text(err), err}; }

Error errno_error(const std::string& what, int err)
{
    return Error{what + ": " + errno_text(err), err};
}

Result<UniqueFd> open_in_place(const std::string& path)
{
    auto file = open_file(path, kOpenInPlace);
    if (!file) return file.error();
    struct stat st {};
    if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode)) return Error{"not a regular file"};
    return file;
}

Result<void> write_locked(UniqueFd file, std::string_view bytes, std::optional<char> pad,
                          Deadline until)
{
    if (!lock_file(file.get(), LOCK_EX, until)) return Error{kLockedByAnother, EWOULDBLOCK};
    Result<void> written = overwrite(file.get(), bytes, pad);
    if (::close(file.release()) != 0 && written) written = errno_error(errno);
    return written;
}

Result<void> create_through_link(const std::string& link, const FileIdentity& seen,
                                 std::string_view bytes, Deadline until)
{
    struct stat own {};
    if (::lstat(link.c_str(), &own) != 0 || !S_ISLNK(own.st_mode) || !seen.is(own))
        return Error{"the symbolic link is no longer the one found", ESTALE};
    const auto where = followed_links(link);
    if (!where) return errno_error(ELOOP);
    auto file = open_file(*where, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NONBLOCK, 0666);
    if (!file && file.error().code == EEXIST) file = open_half_made(*where, bytes);
    if (!file) return file.error();
    return write_locked(std::move(file).value(), bytes, std::nullopt, until);
}

}  // namespace vx
