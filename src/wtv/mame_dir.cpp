// Kept apart from the pure path functions: these two need the configuration loader.
#include "wtv/box_paths.h"

namespace vx {

std::string mame_dir_from_paths(const Paths& paths) {
    auto parent = LauncherConfig::get_parent_from_pathbuf(Paths::resolve_mame_path(paths.mame_path));
    return parent ? *parent : std::string();
}

std::string mame_dir() {
    return mame_dir_from_paths(LauncherConfig::make().persistent_config.paths);
}

}  // namespace vx
