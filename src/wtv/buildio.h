#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/file_group.h"
#include "platform/result.h"

namespace vx {

// How a build image lies on disk: one file, or a flash pair of two halves ("<path>0",
// "<path>1") that take turns holding 16-bit words: image bytes 4g..4g+1 live in half 0 at 2g,
// 4g+2..4g+3 in half 1 at 2g.
enum class BuildLayout : std::uint8_t { single, flash_pair };

// A build image in either layout. Offsets and counts are always those of the joined image.
class BuildIO {
public:
    // Only regular files are opened: anything else at a path is an error. A flash pair is
    // settled first (see settle_pair()), or opened as it stands when another program keeps the
    // group's lock.
    static Result<BuildIO> open(std::string path, BuildLayout layout = BuildLayout::single,
                                std::optional<std::uint32_t> flash_size = std::nullopt);
    // Creates or truncates the file(s), mode 0666 narrowed by the umask.
    static Result<BuildIO> create(std::string path, BuildLayout layout = BuildLayout::single,
                                  std::optional<std::uint32_t> flash_size = std::nullopt);

    // An image already open for reading, as one file.
    static BuildIO adopt(UniqueFd file, std::optional<std::uint32_t> flash_size = std::nullopt);

    // The paths of an image's files: the path itself, or <path>0 and <path>1 for a flash pair.
    static std::vector<std::string> file_paths(const std::string& path, BuildLayout layout);
    // A flash pair's two files are replaced as one, a group named <path> (platform/
    // file_group.h): the group, its lock held, once a replacement that a kill cut short is
    // finished or undone, so that both files are old or both new. Nullopt when another program
    // keeps the group's lock past the wait.
    static std::optional<FileGroup> settle_pair(const std::string& path);
    // What the image's files hold when `data` is written from offset 0 to new files, in the
    // order of file_paths() (the length rule of write() holds).
    static std::vector<std::vector<std::uint8_t>> file_contents(std::span<const std::uint8_t> data,
                                                                BuildLayout layout);
    // Puts the image's bytes `part`, from image offset `at` on, where the image's files hold
    // them, in `files`: the files' bytes one after the other, in the order of file_paths() (for
    // a flash pair, each half `files.size() / 2` long).
    static void place_in_files(std::span<const std::uint8_t> part, std::uint64_t at,
                               BuildLayout layout, std::span<std::uint8_t> files);

    BuildIO(BuildIO&&) noexcept = default;
    BuildIO& operator=(BuildIO&&) noexcept = default;
    BuildIO(const BuildIO&) = delete;
    BuildIO& operator=(const BuildIO&) = delete;

    // Flash pair: both halves go to offset / 2; the result is twice their position, or 0 when
    // the halves disagree.
    Result<std::uint64_t> seek(std::uint64_t offset);
    // Flash pair buffers must be at least 4 bytes and even; anything else stops the program.
    Result<std::size_t> read(std::span<std::uint8_t> buffer);
    // A flash pair write whose last group has only 2 bytes pads half 1 with 00 00 (counted).
    Result<std::size_t> write(std::span<const std::uint8_t> data);
    // Flash pair: twice the length of half 0.
    Result<std::uint64_t> len() const;

    // Fixed when the image is opened: its layout, and the flash size asked for.
    BuildLayout layout() const { return layout_; }
    std::uint32_t flash_size() const { return flash_size_; }

private:
    BuildIO() = default;
    using Opener = Result<UniqueFd> (*)(const std::string& path);
    static Result<BuildIO> open_with(std::string path, BuildLayout layout,
                                     std::optional<std::uint32_t> flash_size, Opener open_file);

    UniqueFd file0_;
    UniqueFd file1_;                     // only for a flash pair
    std::vector<std::uint8_t> scratch_;  // a flash pair's halves as read, kept for the next read
    std::uint32_t flash_size_ = 0;
    BuildLayout layout_ = BuildLayout::single;
};

}  // namespace vx
