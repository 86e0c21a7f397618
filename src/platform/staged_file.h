#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "platform/file_identity.h"
#include "platform/result.h"
#include "platform/temporary_names.h"

namespace vx {

// The one way the program writes a file whole: the settings file and every box file.
//
// New contents are prepared first and put in place by commit(). Where the folder allows it,
// they go into a temporary file beside the target, synced to the disk, which commit() renames
// over the target: a reader sees the old file or the new one, never a part. Where a rename would
// fail or change what the file is, the target is written in place at commit(), as a plain write
// would, under an exclusive lock (readers that take a shared lock see it whole): a writable file
// in a folder that is not writable (or whose rename is refused), a file with more than one hard
// link, a file owned by another user (root writing into a user's folder), and a symbolic link
// whose target is missing, which is created through the link (as a new file: never one that
// has come to stand there meanwhile). A symbolic link to a file is written through: the
// temporary file goes beside the file it points to. Only links that this user or root made, in
// folders that no one else may change, are followed: another user's link may point at a file of
// this user's that they may not write themselves, and writing through it is an error.
//
// A write in place goes over the old bytes first and cuts the file to its new length after, so
// that a kill in the middle leaves the new bytes up to some point and the old ones after it,
// never an empty file or one shorter than both; one write of at most a page (4 KiB: an SSID, a
// settings file of the usual size) is all or nothing. Where the new contents are shorter, `pad`
// (for a text whose trailing blanks mean nothing) fills the old length in the same write, so
// that a kill before the cut leaves the new text too. A longer file gets its room first: a full
// file system refuses it before a byte changes.
//
// As with a plain write, a target that cannot be opened for writing (made read-only by its
// user, a folder of that name, a FIFO, ...) is an error and stays as it is, an existing file
// keeps its permission bits, and a new one gets 0666 narrowed by the file-creation mask.
//
// The temporary file has one of the names of platform/temporary_names.h, <target>.vexillo-tmp
// unless something that is not this program's stands there; it is locked from its creation
// until it is renamed or removed, so two writers of the same file (threads or processes) take
// turns, and a writer that was killed leaves at most that one file, which the next writer
// removes.
//
// No lock is waited for past `lock_wait` in all (platform/fd.h): a temporary name whose lock
// stays taken is given up for the next, and a write in place whose target stays locked fails
// and leaves the target as it was.
//
// Errors carry the errno behind them as their code.
class StagedFile {
public:
    // `bytes` stays the caller's, and must live until commit() or the staged file's end: a
    // write in place, or one that a refused rename falls back to, writes them then.
    static Result<StagedFile> write(std::string target, std::string_view bytes,
                                    std::optional<char> pad = std::nullopt,
                                    std::chrono::milliseconds lock_wait = kLockWait);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Before commit(), removes the temporary file; the target stays as it was.
    ~StagedFile();

    Result<void> commit();

    // Where the file goes (a symbolic link to a file: that file), and its temporary file; the
    // latter is empty for a write in place.
    const std::string& target() const { return target_; }
    const std::string& temp_path() const { return temp_; }

    // For files written as one (platform/file_group.h).
    //
    // As write(), its waits for locks ending at `until`; without `sync`, the temporary file is
    // not yet synced: sync() before commit().
    static Result<StagedFile> write_until(std::string target, std::string_view bytes,
                                          std::optional<char> pad, Deadline until,
                                          bool sync = true);
    Result<void> sync();

    // How the new bytes go in place, for a record of them: the temporary file renamed over the
    // target, or a write in place into the file or through the dangling link.
    struct Plan {
        int temporary = -1;       // the temporary file's descriptor; -1 for a write in place
        int temporary_index = 0;  // of its name
        int existing = -1;        // the target, open, when it exists
        bool through_link = false;
        FileIdentity link;  // the dangling link, as found
    };
    Plan plan() const;

    // As commit(), once a record names the temporary file: whatever fails leaves the temporary
    // file where it is, for the next group to finish from. One that the folder refuses to
    // rename is removed once the target is written in place.
    Result<void> commit_recorded();
    // Leaves the temporary file to the record, uncommitted: it is not removed from now on.
    void leave_to_record();

private:
    StagedFile() = default;
    void discard();
    Result<void> write_in_place();

    std::string target_;
    std::string temp_;    // empty once committed or discarded, and for a write in place
    int temp_index_ = 0;  // of temp_ among the temporary names
    UniqueFd file_;       // the temporary file, holding its lock
    UniqueFd existing_;   // the target opened for writing, when it exists
    bool create_through_link_ = false;  // a dangling link: its target is made at commit()
    bool pending_ = false;              // not yet committed
    std::string_view bytes_;  // for a write in place, also one that a refused rename falls back to
    std::optional<char> pad_;
    FileIdentity link_;  // the dangling link, as found
    Deadline until_{};   // of the waits for locks
};

// Prepares and commits at once.
Result<void> replace_file(std::string target, std::string_view bytes,
                          std::optional<char> pad = std::nullopt,
                          std::chrono::milliseconds lock_wait = kLockWait);

}  // namespace vx
