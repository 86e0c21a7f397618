#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/result.h"

namespace vx {

// An open file descriptor that closes itself.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A build image stored either as one file or as two flash halves ("<path>0", "<path>1") that
// take turns holding 16-bit words: image bytes 4g..4g+1 live in half 0 at 2g, 4g+2..4g+3 in
// half 1 at 2g. Offsets and counts are always those of the joined image.
class BuildIO {
public:
    // Only regular files are opened: anything else at a path is an error.
    static Result<BuildIO> open(std::string path, std::optional<bool> split = std::nullopt,
                                std::optional<std::uint32_t> flash_size = std::nullopt);
    // Creates or truncates the file(s), mode 0666 narrowed by the umask.
    static Result<BuildIO> create(std::string path, std::optional<bool> split = std::nullopt,
                                  std::optional<std::uint32_t> flash_size = std::nullopt);

    BuildIO(BuildIO&&) noexcept = default;
    BuildIO& operator=(BuildIO&&) noexcept = default;
    BuildIO(const BuildIO&) = delete;
    BuildIO& operator=(const BuildIO&) = delete;

    // Split: both halves go to offset / 2; the result is twice their position, or 0 when the
    // halves disagree.
    Result<std::uint64_t> seek(std::uint64_t offset);
    // Split buffers must be at least 4 bytes and even; anything else stops the program.
    Result<std::size_t> read(std::span<std::uint8_t> buffer);
    // A split write whose last group has only 2 bytes pads half 1 with 00 00 (counted).
    Result<std::size_t> write(std::span<const std::uint8_t> data);
    // Split: twice the length of half 0.
    Result<std::uint64_t> len() const;

    std::uint32_t flash_size = 0;

private:
    BuildIO() = default;
    using Opener = Result<FileHandle> (*)(const std::string& path);
    static Result<BuildIO> open_with(std::string path, std::optional<bool> split,
                                     std::optional<std::uint32_t> flash_size, Opener open_file);

    std::optional<FileHandle> file0;
    std::optional<FileHandle> file1;

public:
    bool split = false;
};

}  // namespace vx
