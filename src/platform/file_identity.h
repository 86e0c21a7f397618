#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace vx {

// Which file a name or a descriptor stood for when it was looked at: its device and inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    static FileIdentity of(const struct stat& st)
    {
        return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    bool is(const struct stat& st) const { return *this == of(st); }
    bool operator==(const FileIdentity&) const = default;
};

}  // namespace vx
