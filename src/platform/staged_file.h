#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "platform/group_record.h"
#include "platform/result.h"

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
// The temporary name is <target>.vexillo-tmp, a name only this program uses; what stands there
// and is not a file this program could have left (a folder, a FIFO, a link, a file with another
// name too, another user's file) is never opened, followed or removed: the next name is used
// instead, up to
// <target>.vexillo-tmp7. A temporary file is locked from its creation until it is renamed or
// removed, so two writers of the same file (threads or processes) take turns, and a writer
// that was killed leaves at most that one file, which the next writer removes.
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

private:
    friend class FileGroup;
    StagedFile() = default;
    // Without `sync`, the temporary file is not yet synced: sync() before commit().
    static Result<StagedFile> write_until(std::string target, std::string_view bytes,
                                          std::optional<char> pad, Deadline until,
                                          bool sync = true);
    Result<void> sync();
    void discard();
    Result<void> write_in_place();

    std::string target_;
    std::string temp_;     // empty once committed or discarded, and for a write in place
    int temp_index_ = 0;   // of temp_ among the temporary names
    UniqueFd file_;        // the temporary file, holding its lock
    UniqueFd existing_;    // the target opened for writing, when it exists
    bool create_through_link_ = false;  // a dangling link: its target is made at commit()
    bool pending_ = false;  // not yet committed
    std::string_view bytes_;  // for a write in place, also one that a refused rename falls back to
    std::optional<char> pad_;
    FileIdentity link_;    // the dangling link, as found
    Deadline until_{};     // of the waits for locks
};

// Files replaced as one, such as the two halves of a flash pair: after a kill at any moment, the
// next group made for them finds them all old or all new.
//
// A group has a name of its own beside its files, and while it lives it holds a lock on the
// folder of that name, so that the group's writers and readers take turns. replace() prepares
// every file as StagedFile does, and keeps a copy of what goes in place beside the file's own
// name; then, before the first file changes, it writes a record of the whole replacement to
// <name>.vexillo-tmp (the names and rules of StagedFile's temporary files hold for it). From
// then on the replacement stands: a group made after a kill finishes it from the record (the
// renames, the writes in place) and removes the record, or, when no record was written, removes
// the temporary files that the kill left. A record is trusted only whole, of this version, made
// for these files, and where each temporary file it names is the very file it describes, byte
// for byte; what fails those checks changes no file, and is removed with the temporary files:
// the replacement is undone. Nor is a record trusted that another user
// could have made or written, or one of whose copies another user could have: the record and
// its copies must be this user's files of one name that only this user may write, in folders
// that no one but this user and root may change; such a record changes no file and is left
// alone, as is everything in a folder that others may change.
//
// Where no copy can be kept (the files' folder may not be written), or where the record or a
// copy would not be trusted after a kill (a folder that others may change: another user's, or
// one their group may write), the files are replaced one after the other, each as StagedFile
// does it, and a kill in between leaves some old and some new.
class FileGroup {
public:
    // Takes the group's lock, waiting for a writer or reader of the group at work, then finishes
    // or undoes what a writer that was killed left. Nullopt when the lock stays taken past
    // `lock_wait` (anyone who may read the folder may lock it); the group's waits for locks
    // end there too.
    static std::optional<FileGroup> settle(std::string name, std::vector<std::string> paths,
                                           std::chrono::milliseconds lock_wait = kLockWait);

    // New contents for the files, in the order of their paths. A failure before the record is
    // written leaves every file as it was; one after it leaves the record for the next group.
    Result<void> replace(const std::vector<std::string_view>& contents);

    FileGroup(FileGroup&&) noexcept = default;
    FileGroup& operator=(FileGroup&&) noexcept = default;
    FileGroup(const FileGroup&) = delete;
    FileGroup& operator=(const FileGroup&) = delete;

private:
    FileGroup() = default;
    void finish_or_undo();

    std::string name_;
    std::vector<std::string> paths_;
    UniqueFd folder_;  // the folder of the name, locked
    bool kept_ = false;  // only this user and root may change what the folder holds
    Deadline until_{};
};

// The first temporary name for `target` (the one a write uses unless something else is there).
std::string temporary_name(const std::string& target);

// Prepares and commits at once.
Result<void> replace_file(std::string target, std::string_view bytes,
                          std::optional<char> pad = std::nullopt,
                          std::chrono::milliseconds lock_wait = kLockWait);

}  // namespace vx
