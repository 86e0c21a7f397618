#include "launch/rom_install.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "platform/path_text.h"
#include "platform/staged_file.h"
#include "wtv/box_kind.h"
#include "wtv/box_paths.h"
#include "wtv/buildio.h"

namespace vx {

namespace {

void put_be32(std::span<std::uint8_t> image, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        image[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

std::optional<InstallTarget> bootrom_install_target(std::string_view mame_dir, std::string_view box,
                                                    const std::vector<std::string>& rom_entries,
                                                    std::string_view selected_bootrom)
{
    if (!rom_entries.empty()) {
        auto entry = std::find(rom_entries.begin(), rom_entries.end(), selected_bootrom);
        if (entry == rom_entries.end()) entry = rom_entries.begin();
        auto path = bootrom_rom_path(mame_dir, box, *entry);
        if (!path) return std::nullopt;
        return InstallTarget{std::move(*path), BuildLayout::single, kBootROMFlashSize};
    }
    if (!is_dev_box(box)) return std::nullopt;
    auto base = bootrom_flash_path(mame_dir, box);
    if (!base) return std::nullopt;
    return InstallTarget{std::move(*base), BuildLayout::flash_pair, kBootROMFlashSize};
}

std::optional<InstallTarget> approm_install_target(std::string_view mame_dir, std::string_view box,
                                                   std::size_t selected_bootrom_index)
{
    auto base = approm_flash_path(mame_dir, box, selected_bootrom_index);
    if (!base) return std::nullopt;
    return InstallTarget{std::move(*base), BuildLayout::flash_pair, approm_flash_size(box)};
}

namespace {

struct Word {
    std::size_t offset;
    std::uint32_t value;
};

// The big-endian words that a copy of `size` bytes gets from its source's checksums.
std::vector<Word> computed_checksum_words(std::size_t size, const BuildInfo& source)
{
    std::vector<Word> words;
    if (source.computed_code_checksum != 0 && size >= 12)
        words.push_back({8, source.computed_code_checksum});
    const std::uint32_t end = source.romfs_offset;
    if (source.computed_romfs_checksum != 0 && end >= 4 && end <= size)
        words.push_back({end - 4u, source.computed_romfs_checksum});
    return words;
}

// Blocks of the source read at a time into a flash pair's copy: a multiple of a group.
constexpr std::size_t kSourceBlock = 256 * 1024;

}  // namespace

void patch_computed_checksums(std::span<std::uint8_t> image, const BuildInfo& source)
{
    for (const Word& word : computed_checksum_words(image.size(), source))
        put_be32(image, word.offset, word.value);
}

Result<void> install_build_image(const std::string& source, const InstallTarget& target,
                                 ChecksumPatch patch)
{
    auto file = open_regular_file(source);
    if (!file) return file.error();
    const std::size_t size = target.flash_size;
    const bool pair = target.layout == BuildLayout::flash_pair;
    if (pair && size % 4 != 0) return Error{"A flash pair holds whole groups of 4 bytes."};
    // The copy as its files hold it (a flash pair's halves one after the other), the source put
    // there a block at a time: fresh memory costs a page fault a page, so this is the only
    // large buffer. What a shorter source leaves is zero.
    const auto files = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    const std::span<std::uint8_t> copy(files.get(), size);
    std::size_t filled = 0;
    if (!pair) {
        auto got = read_full(file->get(), copy.data(), size);
        if (!got) return got.error();
        filled = *got;
        std::fill(copy.begin() + static_cast<std::ptrdiff_t>(filled), copy.end(), 0);
    } else {
        std::vector<std::uint8_t> block(std::min(size, kSourceBlock));
        while (filled < size) {
            const std::size_t take = std::min(block.size(), size - filled);
            auto got = read_full(file->get(), block.data(), take);
            if (!got) return got.error();
            // A last group cut short is filled up with zeros.
            const std::size_t whole = std::min(take, (*got + 3) / 4 * 4);
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(*got),
                      block.begin() + static_cast<std::ptrdiff_t>(whole), 0);
            BuildIO::place_in_files({block.data(), whole}, filled, target.layout, copy);
            filled += whole;
            if (*got < take) break;
        }
        for (const std::size_t half : {std::size_t{0}, size / 2})
            std::fill(copy.begin() + static_cast<std::ptrdiff_t>(half + filled / 2),
                      copy.begin() + static_cast<std::ptrdiff_t>(half + size / 2), 0);
    }
    if (patch == ChecksumPatch::computed) {
        // From the whole source, read through the descriptor just used: the same file.
        const auto meta = BuildMeta::read(source, BuildIO::adopt(std::move(file).value()));
        for (const Word& word : computed_checksum_words(size, meta.build_info)) {
            std::uint8_t bytes[4];
            put_be32(bytes, 0, word.value);
            BuildIO::place_in_files(bytes, word.offset, target.layout, copy);
        }
    }

    if (auto made = create_folder_all(text_before_last_slash(target.path)); !made)
        return made.error();
    const std::string_view all(reinterpret_cast<const char*>(copy.data()), size);
    // A flash pair's two files are replaced as one; a single file alone.
    if (!pair) return replace_file(target.path, all);
    auto group = BuildIO::settle_pair(target.path);
    if (!group)
        return Error{"Couldn't write " + target.path + ": another program keeps its folder locked",
                     EWOULDBLOCK};
    return group->replace({all.substr(0, size / 2), all.substr(size / 2)});
}

}  // namespace vx
