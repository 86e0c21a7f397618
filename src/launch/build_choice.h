#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// One filter of the build-file dialog: its name and the file-name extensions it shows.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;

    bool operator==(const FileFilter&) const = default;
};

// The build-file dialog's filters in the order offered: with a usable Pentrel, its sources
// (partXXX files, a dt.json file) beside the build images; otherwise only the images.
std::vector<FileFilter> build_file_filters(bool pentrel_usable);

// A path ending in ".o", ".bin" or ".img", in lower case: an image that is installed as it is.
bool is_image_path(std::string_view path);

// A chosen file's folder, "" when it has none: the folder the dialogs open in after the choice,
// and the folder Pentrel builds from.
std::string parent_folder(const std::string& chosen);

// Whether a path the dialog gave can be used: valid UTF-8, and something exists there.
bool usable_chosen_path(const std::string& chosen);

// Whether a chosen BootROM or AppROM file is first built into an image by Pentrel.
bool goes_to_pentrel(std::string_view path, bool pentrel_usable);

}  // namespace vx
