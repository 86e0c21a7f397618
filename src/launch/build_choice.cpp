/*
 * Decides the build-file dialog's filters and how a chosen file is handled: a file with an image
 * extension is installed as it is, and any other file goes to Pentrel when Pentrel is usable.
 * parent_folder and usable_chosen_path place and vet the dialog's result.
 */
#include "launch/build_choice.h"

#include "config/config.h"
#include "config/utf8.h"
#include "launch/verification.h"

namespace vx {

std::vector<FileFilter> build_file_filters(bool pentrel_usable)
{
    FileFilter images{"WebTV Build Image", {"o", "bin", "img"}};
    if (!pentrel_usable) return {images};
    return {
        {"WebTV Build Files", {"o", "bin", "img", "rom", "brom", "json"}},
        images,
        {"WebTV partXXX File", {"rom", "brom"}},
        {"Pentrel dt.json File", {"json"}},
    };
}

bool is_image_path(std::string_view path)
{
    // The match is case-sensitive, so "X.BIN" is not an image and goes to Pentrel when Pentrel is
    // usable.
    return path.ends_with(".o") || path.ends_with(".bin") || path.ends_with(".img");
}

std::string parent_folder(const std::string& chosen)
{
    auto parent = LauncherConfig::get_parent_from_pathbuf(chosen);
    return parent ? std::move(parent).value() : std::string();
}

bool usable_chosen_path(const std::string& chosen)
{
    return is_valid_utf8(chosen) && path_reportable(chosen);
}

bool goes_to_pentrel(std::string_view path, bool pentrel_usable)
{
    return pentrel_usable && !is_image_path(path);
}

}  // namespace vx
