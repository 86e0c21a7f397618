#include "wtv/buildio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vx {

namespace {

Error os_error() { return Error{std::strerror(errno)}; }

Result<std::uint64_t> seek_fd(int fd, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return Error{std::strerror(EINVAL)};
    off_t pos = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (pos < 0) return os_error();
    return static_cast<std::uint64_t>(pos);
}

// Reading takes only regular files: a FIFO at the path would block the open for ever.
Result<UniqueFd> open_for_reading(const std::string& path) { return open_regular_file(path); }

Result<UniqueFd> open_for_writing(const std::string& path)
{
    return open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
}

// A caller handing the flash pair layout a bad length is a bug in the program, not bad input.
void check_pair_length(std::size_t n)
{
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

// The image's groups from the halves' words: group g is word g of half 0, then word g of half 1.
// Words move whole, 16 bits at a time (eight at once where SSE2 is there).
void interleave(const std::uint8_t* half0, const std::uint8_t* half1, std::size_t groups,
                std::uint8_t* image)
{
    std::size_t g = 0;
#ifdef __SSE2__
    for (; g + 8 <= groups; g += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(half0 + 2 * g));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(half1 + 2 * g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(image + 4 * g), _mm_unpacklo_epi16(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(image + 4 * g + 16), _mm_unpackhi_epi16(a, b));
    }
#endif
    for (; g < groups; ++g) {
        std::memcpy(image + 4 * g, half0 + 2 * g, 2);
        std::memcpy(image + 4 * g + 2, half1 + 2 * g, 2);
    }
}

// The other way: the halves' words from the image's groups.
void deinterleave(const std::uint8_t* image, std::size_t groups, std::uint8_t* half0,
                  std::uint8_t* half1)
{
    std::size_t g = 0;
#ifdef __SSE2__
    for (; g + 8 <= groups; g += 8) {
        // Two groups of four words each: their first words to half 0, their second to half 1.
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + 4 * g));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + 4 * g + 16));
        // Words 0 2 4 6 of each, then 1 3 5 7: shift the odd ones down and pack.
        const __m128i even_lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
        const __m128i even_hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
        const __m128i odd_lo = _mm_srai_epi32(lo, 16);
        const __m128i odd_hi = _mm_srai_epi32(hi, 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(half0 + 2 * g),
                         _mm_packs_epi32(even_lo, even_hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(half1 + 2 * g),
                         _mm_packs_epi32(odd_lo, odd_hi));
    }
#endif
    for (; g < groups; ++g) {
        std::memcpy(half0 + 2 * g, image + 4 * g, 2);
        std::memcpy(half1 + 2 * g, image + 4 * g + 2, 2);
    }
}

// The `count` bytes read from one half into their places: its words at 4g + `at` (0 for half 0,
// 2 for half 1), from group `from` on.
void place_half(const std::uint8_t* half, std::size_t from, std::size_t count, std::size_t at,
                std::uint8_t* image)
{
    const std::size_t words = count / 2;
    for (std::size_t g = from; g < words; ++g) std::memcpy(image + 4 * g + at, half + 2 * g, 2);
    if (count % 2 != 0) image[4 * words + at] = half[count - 1];
}

}  // namespace

Result<BuildIO> BuildIO::open_with(std::string path, BuildLayout layout,
                                   std::optional<std::uint32_t> flash_size, Opener open_file)
{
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

BuildIO BuildIO::adopt(UniqueFd file, std::optional<std::uint32_t> flash_size)
{
    BuildIO io;
    io.flash_size_ = flash_size.value_or(0);
    io.file0_ = std::move(file);
    return io;
}

std::vector<std::string> BuildIO::file_paths(const std::string& path, BuildLayout layout)
{
    if (layout == BuildLayout::single) return {path};
    return {path + "0", path + "1"};
}

std::optional<FileGroup> BuildIO::settle_pair(const std::string& path)
{
    return FileGroup::settle(path, file_paths(path, BuildLayout::flash_pair));
}

std::vector<std::vector<std::uint8_t>> BuildIO::file_contents(std::span<const std::uint8_t> data,
                                                              BuildLayout layout)
{
    if (layout == BuildLayout::single) return {std::vector<std::uint8_t>(data.begin(), data.end())};

    const std::size_t n = data.size();
    check_pair_length(n);
    const std::size_t whole = n / 4;
    const std::size_t groups = whole + (n % 4 == 2 ? 1 : 0);
    // Both halves get a word per group; a missing second word is 00 00 so they stay equal.
    std::vector<std::uint8_t> half0(groups * 2), half1(groups * 2, 0);
    deinterleave(data.data(), whole, half0.data(), half1.data());
    if (groups > whole) std::memcpy(half0.data() + 2 * whole, data.data() + 4 * whole, 2);
    return {std::move(half0), std::move(half1)};
}

void BuildIO::place_in_files(std::span<const std::uint8_t> part, std::uint64_t at,
                             BuildLayout layout, std::span<std::uint8_t> files)
{
    if (layout == BuildLayout::single) {
        std::memcpy(files.data() + at, part.data(), part.size());
        return;
    }
    std::uint8_t* const half0 = files.data();
    std::uint8_t* const half1 = files.data() + files.size() / 2;
    std::size_t i = 0;
    if (at % 4 == 0) {
        const std::size_t groups = part.size() / 4;
        deinterleave(part.data(), groups, half0 + at / 2, half1 + at / 2);
        i = groups * 4;
    }
    for (; i < part.size(); ++i) {
        const std::uint64_t o = at + i;
        (o % 4 < 2 ? half0 : half1)[o / 4 * 2 + o % 2] = part[i];
    }
}

Result<BuildIO> BuildIO::open(std::string path, BuildLayout layout,
                              std::optional<std::uint32_t> flash_size)
{
    // Both halves are opened while no writer of the pair is at work.
    std::optional<FileGroup> pair;
    if (layout == BuildLayout::flash_pair) pair = settle_pair(path);
    return open_with(std::move(path), layout, flash_size, open_for_reading);
}

Result<BuildIO> BuildIO::create(std::string path, BuildLayout layout,
                                std::optional<std::uint32_t> flash_size)
{
    return open_with(std::move(path), layout, flash_size, open_for_writing);
}

Result<std::uint64_t> BuildIO::seek(std::uint64_t offset)
{
    if (layout_ == BuildLayout::single) return seek_fd(file0_.get(), offset);
    auto pos0 = seek_fd(file0_.get(), offset / 2);
    if (!pos0) return pos0.error();
    auto pos1 = seek_fd(file1_.get(), offset / 2);
    if (!pos1) return pos1.error();
    return *pos0 == *pos1 ? *pos0 * 2 : 0;
}

Result<std::size_t> BuildIO::read(std::span<std::uint8_t> buffer)
{
    if (layout_ == BuildLayout::single)
        return read_full(file0_.get(), buffer.data(), buffer.size());

    const std::size_t n = buffer.size();
    check_pair_length(n);
    // Half 0 serves every group, half 1 only the groups of 4 complete bytes. Each is read whole,
    // then its words go to their places; bytes a short half did not give keep what they held.
    const std::size_t groups0 = n / 4 + (n % 4 == 2 ? 1 : 0);
    const std::size_t groups1 = n / 4;
    scratch_.resize(2 * (groups0 + groups1));
    std::uint8_t* const half0 = scratch_.data();
    std::uint8_t* const half1 = half0 + 2 * groups0;

    auto got0 = read_full(file0_.get(), half0, groups0 * 2);
    if (!got0) return got0.error();
    auto got1 = read_full(file1_.get(), half1, groups1 * 2);
    if (!got1) {
        place_half(half0, 0, *got0, 0, buffer.data());
        return got1.error();
    }
    const std::size_t both = std::min(*got0, *got1) / 2;
    interleave(half0, half1, both, buffer.data());
    place_half(half0, both, *got0, 0, buffer.data());
    place_half(half1, both, *got1, 2, buffer.data());
    return *got0 + *got1;
}

Result<std::size_t> BuildIO::write(std::span<const std::uint8_t> data)
{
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

Result<std::uint64_t> BuildIO::len() const
{
    struct stat st {};
    if (::fstat(file0_.get(), &st) != 0) return os_error();
    auto size = static_cast<std::uint64_t>(st.st_size);
    return layout_ == BuildLayout::flash_pair ? size * 2 : size;
}

}  // namespace vx
