#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/file_identity.h"
#include "platform/result.h"

namespace vx {

// Writes of a file over its old bytes, where a rename would fail or change what the file is
// (platform/staged_file.h tells when), shared by the staged write and the group's recovery.

// Refusals that concern the folder, not the file: the file is then written in place.
inline bool refused_by_folder(int err) { return err == EACCES || err == EPERM || err == EBUSY; }

// Errors that carry the errno behind them as their code: its text, after `what` where given.
Error errno_error(int err);
Error errno_error(const std::string& what, int err);

// Opens `path` to write it in place (through a link): a regular file, or an error.
Result<UniqueFd> open_in_place(const std::string& path);

// Writes `bytes` over the file open as `file` under its exclusive lock, waited for until
// `until`, and closes it: over the old bytes first (with `pad` filling the old length, for a
// file of up to 1 MiB), then cut to the new length and synced. A longer file gets its room
// first, so a full file system refuses it before a byte changes.
Result<void> write_locked(UniqueFd file, std::string_view bytes, std::optional<char> pad,
                          Deadline until);

// Writes `bytes` into a file made afresh where the symbolic link at `link` points, while it is
// the very link `seen` (nothing stood where it pointed then); never into a file that stands
// there already, but for one that a write of these bytes made before it was killed.
Result<void> create_through_link(const std::string& link, const FileIdentity& seen,
                                 std::string_view bytes, Deadline until);

}  // namespace vx
