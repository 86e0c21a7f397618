#pragma once

// The kinds of build image a box has, and every text and name that tells them apart: the
// busy text of an installation, its threads, what the error bar says of each state of the
// selected image. Plain data on the standard library alone, so the window can have it too.
// What a kind does (where its images lie, how they are checked and installed) is in
// launch/box_files.h.

#include <cstddef>
#include <iterator>
#include <string_view>

namespace vx {

// In the order a load looks at them: a problem of an earlier kind hides those of the later.
enum class BoxFileKind : unsigned char { bootrom, approm };

inline constexpr BoxFileKind kBoxFileKinds[] = {BoxFileKind::bootrom, BoxFileKind::approm};
inline constexpr std::size_t kBoxFileKindCount = std::size(kBoxFileKinds);

// Whether a table of the kinds has one row for each, at the kind's place: a table is indexed
// by the kind.
template <class Row, std::size_t N>
constexpr bool one_row_per_kind(const Row (&rows)[N])
{
    if (N != kBoxFileKindCount) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (rows[i].kind != kBoxFileKinds[i] || static_cast<std::size_t>(rows[i].kind) != i)
            return false;
    }
    return true;
}

// What the error bar says of the selected image in each state but a valid one; empty where the
// state cannot come up for the kind.
struct BuildStateTexts {
    std::string_view image_missing;
    std::string_view flash_half_missing;
    std::string_view flash_missing;
    std::string_view parse_error;
    std::string_view code_checksum_mismatch;
    std::string_view romfs_checksum_mismatch;
    std::string_view base_address_incorrect;
};

// A choice that stands for the kind's flash pair in the box's NVRAM folder.
struct FlashChoiceText {
    std::string_view value;
    std::string_view label;
};

struct BoxFileKindTexts {
    BoxFileKind kind;
    // The busy text while an installation runs.
    std::string_view saving;
    // The threads of an installation and of a Pentrel build for this kind.
    const char* saver_thread;
    const char* pentrel_runner_thread;
    // Whether a Pentrel build that leaves no image says so in the error bar.
    bool reports_failed_pentrel_run;
    // When the box lists none of this kind, MAME cannot run it and the error bar says this;
    // empty for a kind whose list is empty only when the box itself is not listed.
    std::string_view none_listed;
    FlashChoiceText flash;
    BuildStateTexts states;
};

// The texts are the ones the window has always shown, word for word.
inline constexpr BoxFileKindTexts kBoxFileKindTexts[] = {
    {
        BoxFileKind::bootrom,
        "Saving BootROM",
        "bootrom_saver",
        "bootrom_pentrel_runner",
        true,
        "I asked MAME to list its usable BootROMs and it gave me nothing! Broken MAME executable?",
        {"bootrom_flash", "BootROM Flash Build"},
        {
            "The BootROM image doesn't exist. Please choose a bootrom.o file!",
            "Found one BootROM flash file but couldn't find the other. Choosing a new bootrom.o "
            "file may fix this.",
            "Couldn't find a BootROM. The flash files may be missing? Choosing a new bootrom.o "
            "file may fix this.",
            "Error parsing BootROM image? Please choose a bootrom.o file!",
            "BootROM code checksum mismatch! Did you choose an image that's too large? Please "
            "choose a new bootrom.o file if it doesn't run!",
            "BootROM ROMFS checksum mismatch! Did you choose an image that's too large? Please "
            "choose a new bootrom.o file if it doesn't run!",
            "BootROM base address incorrect! Did you choose an AppROM image? Please choose a new "
            "bootrom.o file if it doesn't run!",
        },
    },
    {
        BoxFileKind::approm,
        "Saving AppROM",
        "approm_saver",
        "approm_pentrel_runner",
        false,
        "",
        {"bank0_flash", "AppROM Flash Build"},
        {
            // Always a flash pair: a single image cannot be missing.
            "",
            "Found one AppROM flash file but couldn't find the other. Choosing a new approm.o "
            "file may fix this.",
            "Couldn't find an AppROM. The flash files may be missing? Choosing a new approm.o file "
            "may fix this.",
            "Error parsing AppROM image? Please choose a new approm.o file if it doesn't run!",
            "AppROM code checksum mismatch! Did you choose an image that's too large? Please "
            "choose a new approm.o file if it doesn't run!",
            "AppROM ROMFS checksum mismatch! Did you choose an image that's too large? Please "
            "choose a new approm.o file if it doesn't run!",
            "AppROM base address incorrect! Did you choose an image for the wrong box? Please "
            "choose a new approm.o file if it doesn't run!",
        },
    },
};

constexpr const BoxFileKindTexts& kind_texts(BoxFileKind kind)
{
    return kBoxFileKindTexts[static_cast<std::size_t>(kind)];
}

namespace box_file_kinds_detail {

// The texts that every kind needs.
constexpr bool texts_complete()
{
    for (const BoxFileKindTexts& row : kBoxFileKindTexts) {
        if (row.saving.empty() || !row.saver_thread || !row.pentrel_runner_thread) return false;
        if (row.flash.value.empty() || row.flash.label.empty()) return false;
    }
    return true;
}

}  // namespace box_file_kinds_detail

static_assert(one_row_per_kind(kBoxFileKindTexts));
static_assert(box_file_kinds_detail::texts_complete());

}  // namespace vx
