#include "launch/rom_install.h"

#include <algorithm>
#include <cerrno>

#include "platform/fd.h"
#include "platform/path_text.h"
#include "platform/staged_file.h"
#include "wtv/box_kind.h"
#include "wtv/box_paths.h"
#include "wtv/buildio.h"

namespace vx {

namespace {

void put_be32(std::span<std::uint8_t> image, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        image[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

std::optional<InstallTarget> bootrom_install_target(std::string_view mame_dir,
                                                    std::string_view box,
                                                    const std::vector<std::string>& rom_entries,
                                                    std::string_view selected_bootrom) {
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
                                                   std::size_t selected_bootrom_index) {
    auto base = approm_flash_path(mame_dir, box, selected_bootrom_index);
    if (!base) return std::nullopt;
    return InstallTarget{std::move(*base), BuildLayout::flash_pair, approm_flash_size(box)};
}

void patch_approm_checksums(std::span<std::uint8_t> image, const BuildInfo& source) {
    if (source.computed_code_checksum != 0 && image.size() >= 12)
        put_be32(image, 8, source.computed_code_checksum);
    const std::uint32_t end = source.romfs_offset;
    if (source.computed_romfs_checksum != 0 && end >= 4 && end <= image.size())
        put_be32(image, end - 4, source.computed_romfs_checksum);
}

Result<void> install_build_image(const std::string& source, const InstallTarget& target,
                                 ChecksumPatch patch) {
    auto file = open_regular_file(source);
    if (!file) return file.error();
    std::vector<std::uint8_t> image(target.flash_size, 0);
    if (auto got = read_full(file->get(), image.data(), image.size()); !got) return got.error();
    if (patch == ChecksumPatch::approm) {
        // From the whole source, read through the descriptor just used: the same file.
        const auto meta = BuildMeta::read(source, BuildIO::adopt(std::move(file).value()));
        patch_approm_checksums(image, meta.build_info);
    }

    if (auto made = create_folder_all(text_before_last_slash(target.path)); !made)
        return made.error();
    const auto contents = BuildIO::file_contents(image, target.layout);
    std::vector<std::string_view> bytes;
    for (const auto& file : contents)
        bytes.emplace_back(reinterpret_cast<const char*>(file.data()), file.size());
    // A flash pair's two files are replaced as one; a single file alone.
    if (target.layout == BuildLayout::single) return replace_file(target.path, bytes[0]);
    auto pair = BuildIO::settle_pair(target.path);
    if (!pair)
        return Error{"Couldn't write " + target.path + ": another program keeps its folder locked",
                     EWOULDBLOCK};
    return pair->replace(bytes);
}

}  // namespace vx
