#include "wtv/buildio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/regular_file.h"

namespace vx {

namespace {

Error os_error() { return Error{std::strerror(errno)}; }

// Reads until `size` bytes arrived or the file ends, so a batched read sees exactly the bytes a
// run of small reads would have seen.
Result<std::size_t> read_full(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(fd, out + done, size - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

Result<std::size_t> write_full(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t put = ::write(fd, data + done, size - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

Result<std::uint64_t> seek_fd(int fd, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return Error{std::strerror(EINVAL)};
    off_t pos = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (pos < 0) return os_error();
    return static_cast<std::uint64_t>(pos);
}

// Reading takes only regular files: a FIFO at the path would block the open for ever.
Result<FileHandle> open_for_reading(const std::string& path) {
    auto fd = open_regular_file(path);
    if (!fd) return fd.error();
    return FileHandle(*fd);
}

Result<FileHandle> open_for_writing(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return os_error();
    return FileHandle(fd);
}

// A caller handing the split layout a bad length is a bug in the program, not bad input.
void check_split_length(std::size_t n) {
    const char* message = nullptr;
    if (n < 4) {
        message = "Buffer needs to be greater than 4 bytes.";
    } else if (n % 2 != 0) {
        message = "Buffer needs to be a multiple of 2.";
    }
    if (message) {
        std::fprintf(stderr, "%s\n", message);
        std::abort();
    }
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

Result<BuildIO> BuildIO::open_with(std::string path, std::optional<bool> split,
                                   std::optional<std::uint32_t> flash_size, Opener open_file) {
    BuildIO io;
    io.flash_size = flash_size.value_or(0);
    io.split = split.value_or(false);
    if (!io.split) {
        auto file = open_file(path);
        if (!file) return file.error();
        io.file0 = std::move(file).value();
        return io;
    }
    auto half0 = open_file(path + "0");
    if (!half0) return half0.error();
    auto half1 = open_file(path + "1");
    if (!half1) return half1.error();  // half 0 closes with its handle
    io.file0 = std::move(half0).value();
    io.file1 = std::move(half1).value();
    return io;
}

Result<BuildIO> BuildIO::open(std::string path, std::optional<bool> split,
                              std::optional<std::uint32_t> flash_size) {
    return open_with(std::move(path), split, flash_size, open_for_reading);
}

Result<BuildIO> BuildIO::create(std::string path, std::optional<bool> split,
                                std::optional<std::uint32_t> flash_size) {
    return open_with(std::move(path), split, flash_size, open_for_writing);
}

Result<std::uint64_t> BuildIO::seek(std::uint64_t offset) {
    if (!split) return seek_fd(file0->fd(), offset);
    auto pos0 = seek_fd(file0->fd(), offset / 2);
    if (!pos0) return pos0.error();
    auto pos1 = seek_fd(file1->fd(), offset / 2);
    if (!pos1) return pos1.error();
    return *pos0 == *pos1 ? *pos0 * 2 : 0;
}

Result<std::size_t> BuildIO::read(std::span<std::uint8_t> buffer) {
    if (!split) return read_full(file0->fd(), buffer.data(), buffer.size());

    const std::size_t n = buffer.size();
    check_split_length(n);
    // Half 0 serves every group, half 1 only the groups of 4 complete bytes.
    const std::size_t groups0 = n / 4 + (n % 4 == 2 ? 1 : 0);
    const std::size_t groups1 = n / 4;
    std::vector<std::uint8_t> scratch(groups0 * 2);

    auto got0 = read_full(file0->fd(), scratch.data(), groups0 * 2);
    if (!got0) return got0.error();
    for (std::size_t i = 0; i < *got0; ++i) buffer[(i / 2) * 4 + i % 2] = scratch[i];

    auto got1 = read_full(file1->fd(), scratch.data(), groups1 * 2);
    if (!got1) return got1.error();
    for (std::size_t i = 0; i < *got1; ++i) buffer[(i / 2) * 4 + 2 + i % 2] = scratch[i];

    return *got0 + *got1;
}

Result<std::size_t> BuildIO::write(std::span<const std::uint8_t> data) {
    if (!split) return write_full(file0->fd(), data.data(), data.size());

    const std::size_t n = data.size();
    check_split_length(n);
    const std::size_t groups = n / 4 + (n % 4 == 2 ? 1 : 0);
    // Both halves get a word per group; a missing second word is 00 00 so they stay equal.
    std::vector<std::uint8_t> half0(groups * 2), half1(groups * 2, 0);
    for (std::size_t g = 0; g < groups; ++g) {
        half0[2 * g] = data[4 * g];
        half0[2 * g + 1] = data[4 * g + 1];
        if (4 * g + 4 <= n) {
            half1[2 * g] = data[4 * g + 2];
            half1[2 * g + 1] = data[4 * g + 3];
        }
    }
    auto put0 = write_full(file0->fd(), half0.data(), half0.size());
    if (!put0) return put0.error();
    auto put1 = write_full(file1->fd(), half1.data(), half1.size());
    if (!put1) return put1.error();
    return *put0 + *put1;
}

Result<std::uint64_t> BuildIO::len() const {
    struct stat st {};
    if (::fstat(file0->fd(), &st) != 0) return os_error();
    auto size = static_cast<std::uint64_t>(st.st_size);
    return split ? size * 2 : size;
}

}  // namespace vx
