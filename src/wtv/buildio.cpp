#include "wtv/buildio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>


namespace vx {

namespace {

Error os_error() { return Error{std::strerror(errno)}; }

Result<std::uint64_t> seek_fd(int fd, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return Error{std::strerror(EINVAL)};
    off_t pos = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (pos < 0) return os_error();
    return static_cast<std::uint64_t>(pos);
}

// Reading takes only regular files: a FIFO at the path would block the open for ever.
Result<UniqueFd> open_for_reading(const std::string& path) { return open_regular_file(path); }

Result<UniqueFd> open_for_writing(const std::string& path) {
    return open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
}

// A caller handing the flash pair layout a bad length is a bug in the program, not bad input.
void check_pair_length(std::size_t n) {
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

Result<BuildIO> BuildIO::open_with(std::string path, BuildLayout layout,
                                   std::optional<std::uint32_t> flash_size, Opener open_file) {
    BuildIO io;
    io.flash_size_ = flash_size.value_or(0);
    io.layout_ = layout;
    const auto paths = file_paths(path, layout);
    auto first = open_file(paths[0]);
    if (!first) return first.error();
    io.file0_ = std::move(first).value();
    if (layout == BuildLayout::flash_pair) {
        auto second = open_file(paths[1]);
        if (!second) return second.error();  // half 0 closes with its owner
        io.file1_ = std::move(second).value();
    }
    return io;
}

BuildIO BuildIO::adopt(UniqueFd file, std::optional<std::uint32_t> flash_size) {
    BuildIO io;
    io.flash_size_ = flash_size.value_or(0);
    io.file0_ = std::move(file);
    return io;
}

std::vector<std::string> BuildIO::file_paths(const std::string& path, BuildLayout layout) {
    if (layout == BuildLayout::single) return {path};
    return {path + "0", path + "1"};
}

std::optional<FileGroup> BuildIO::settle_pair(const std::string& path) {
    return FileGroup::settle(path, file_paths(path, BuildLayout::flash_pair));
}

std::vector<std::vector<std::uint8_t>> BuildIO::file_contents(std::span<const std::uint8_t> data,
                                                              BuildLayout layout) {
    if (layout == BuildLayout::single)
        return {std::vector<std::uint8_t>(data.begin(), data.end())};

    const std::size_t n = data.size();
    check_pair_length(n);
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
    return {std::move(half0), std::move(half1)};
}

Result<BuildIO> BuildIO::open(std::string path, BuildLayout layout,
                              std::optional<std::uint32_t> flash_size) {
    // Both halves are opened while no writer of the pair is at work.
    std::optional<FileGroup> pair;
    if (layout == BuildLayout::flash_pair) pair = settle_pair(path);
    return open_with(std::move(path), layout, flash_size, open_for_reading);
}

Result<BuildIO> BuildIO::create(std::string path, BuildLayout layout,
                                std::optional<std::uint32_t> flash_size) {
    return open_with(std::move(path), layout, flash_size, open_for_writing);
}

Result<std::uint64_t> BuildIO::seek(std::uint64_t offset) {
    if (layout_ == BuildLayout::single) return seek_fd(file0_.get(), offset);
    auto pos0 = seek_fd(file0_.get(), offset / 2);
    if (!pos0) return pos0.error();
    auto pos1 = seek_fd(file1_.get(), offset / 2);
    if (!pos1) return pos1.error();
    return *pos0 == *pos1 ? *pos0 * 2 : 0;
}

Result<std::size_t> BuildIO::read(std::span<std::uint8_t> buffer) {
    if (layout_ == BuildLayout::single)
        return read_full(file0_.get(), buffer.data(), buffer.size());

    const std::size_t n = buffer.size();
    check_pair_length(n);
    // Half 0 serves every group, half 1 only the groups of 4 complete bytes.
    const std::size_t groups0 = n / 4 + (n % 4 == 2 ? 1 : 0);
    const std::size_t groups1 = n / 4;
    std::vector<std::uint8_t> scratch(groups0 * 2);

    auto got0 = read_full(file0_.get(), scratch.data(), groups0 * 2);
    if (!got0) return got0.error();
    for (std::size_t i = 0; i < *got0; ++i) buffer[(i / 2) * 4 + i % 2] = scratch[i];

    auto got1 = read_full(file1_.get(), scratch.data(), groups1 * 2);
    if (!got1) return got1.error();
    for (std::size_t i = 0; i < *got1; ++i) buffer[(i / 2) * 4 + 2 + i % 2] = scratch[i];

    return *got0 + *got1;
}

Result<std::size_t> BuildIO::write(std::span<const std::uint8_t> data) {
    if (layout_ == BuildLayout::single) {
        if (auto put = write_all(file0_.get(), data.data(), data.size()); !put) return put.error();
        return data.size();
    }
    const auto halves = file_contents(data, BuildLayout::flash_pair);
    if (auto put = write_all(file0_.get(), halves[0].data(), halves[0].size()); !put)
        return put.error();
    if (auto put = write_all(file1_.get(), halves[1].data(), halves[1].size()); !put)
        return put.error();
    return halves[0].size() + halves[1].size();
}

Result<std::uint64_t> BuildIO::len() const {
    struct stat st {};
    if (::fstat(file0_.get(), &st) != 0) return os_error();
    auto size = static_cast<std::uint64_t>(st.st_size);
    return layout_ == BuildLayout::flash_pair ? size * 2 : size;
}

}  // namespace vx
