#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "platform/result.h"
#include "platform/staged_file.h"

namespace vx {

struct Temporary;

// Files replaced as one, such as the two halves of a flash pair: after a kill at any moment, the
// next group made for them finds them all old or all new.
//
// A group has a name of its own beside its files, and while it lives it holds a lock on the
// folder of that name, so that the group's writers and readers take turns. replace() prepares
// every file as StagedFile does, and keeps a copy of what goes in place beside the file's own
// name; then, before the first file changes, it writes a record of the whole replacement
// (platform/group_record.h) to <name>.vexillo-tmp (the names and rules of StagedFile's temporary
// files hold for it). From then on the replacement stands: a group made after a kill finishes it
// from the record (the renames, the writes in place) and removes the record, or, when no record
// was written, removes the temporary files that the kill left. A record is trusted only whole,
// of this version, made for these files, and where each temporary file it names is the very
// file it describes, byte for byte; what fails those checks changes no file, and is removed with
// the temporary files: the replacement is undone. Nor is a record trusted that another user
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
    // The copies of the new bytes of the files written in place, one for each path (unnamed
    // for a renamed file), removed when they go unless a record names them.
    struct Copies;

    FileGroup() = default;
    void finish_or_undo();
    // The steps of replace(). Whether a record would be trusted after a kill, with the copies
    // it needs kept; the record of the replacement, written and on the disk with all it names;
    // the files put in place, each as the record says.
    Result<bool> keep_copies(const std::vector<StagedFile>& staged,
                             const std::vector<std::string_view>& contents, Copies& copies);
    Result<void> write_record(const Temporary& record, const std::vector<StagedFile>& staged,
                              const std::vector<std::string_view>& contents, const Copies& copies);
    Result<void> put_in_place(std::vector<StagedFile>& staged, Copies& copies,
                              const Temporary& record);

    std::string name_;
    std::vector<std::string> paths_;
    UniqueFd folder_;    // the folder of the name, locked
    bool kept_ = false;  // only this user and root may change what the folder holds
    Deadline until_{};
};

}  // namespace vx
