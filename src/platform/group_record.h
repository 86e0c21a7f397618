#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"

namespace vx {

// The record that a group of files replaced as one (platform/file_group.h) writes beside the
// group's name before the first file changes, in text:
//   vexillo file group 2
//   <sum of the group's name and paths> <number of files>
//   <way> <temporary name's index> <size> <sum of the bytes> <copy's device> <copy's inode>
//       <target's device> <target's inode>            (one line for each file, in path order)
//   end <sum of every line before>
// The copy is the temporary file that holds a file's new bytes: renamed over the file
// ("rename"), written into the file of the target's device and inode ("overwrite"), or written
// into a file made where the symbolic link of the target's device and inode points, since
// nothing stood there ("create").
//
// The sums catch a record cut short, one made for other files and a copy changed since. They
// are no seal: anyone can compute them, so a record is worth only as much as the hands it came
// from.
//
// Text and record only, with no file system: the group reads and writes the record's file and
// judges the files that it names.

enum class GroupWay { rename, overwrite, create };

struct GroupRecordEntry {
    GroupWay way = GroupWay::rename;
    int index = 0;  // of the copy's temporary name (platform/temporary_names.h)
    std::uint64_t size = 0;
    std::uint64_t sum = 0;  // group_sum() of the new bytes
    FileIdentity copy;
    FileIdentity target;  // none for "rename"

    bool operator==(const GroupRecordEntry&) const = default;
};

// A record is never longer than this.
inline constexpr std::size_t kGroupRecordLimit = 4096;
// A copy larger than this is never read back (no flash image comes near it).
inline constexpr std::uint64_t kMostCopied = std::uint64_t{256} << 20;

// A sum of the bytes taken eight at a time (as the machine holds them): Fletcher's two sums in
// four lanes, mixed at the end. Records of the version before summed a byte at a time; they
// read as no record of this version.
std::uint64_t group_sum(std::string_view bytes);

std::string group_record_text(const std::string& name, const std::vector<std::string>& paths,
                              const std::vector<GroupRecordEntry>& entries);

// The entries of a record that is whole, of this version and made for the group of `name` and
// `paths`; nullopt for anything else.
std::optional<std::vector<GroupRecordEntry>> read_group_record(
    std::string_view text, const std::string& name, const std::vector<std::string>& paths);

}  // namespace vx
