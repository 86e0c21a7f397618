#include "platform/file_group.h"

#include "platform/file_trust.h"
#include "platform/group_record.h"
#include "platform/temporary_names.h"
#include "platform/write_in_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace vx {

// Files replaced as one, with a record in the form of platform/group_record.h.
//
// Anyone may compute every number in a record, so a record is only as good as the hands it came
// from: it, and each copy it names, is trusted only as a file that no one but this user can have
// made and written (made_here()), in a kept folder (kept_folder()), each checked on the very
// file then read: its descriptor's status, its name looked up in the folder checked, no link
// followed. A record that fails this is not the group's to judge: it changes no file and is
// left alone. Nor is one written where it would fail this after a kill.

namespace {

// An open of a file that is read back (a group's record, a copy of a file): it never waits (for a
// FIFO's writer) and never follows a link.
constexpr int kOpenToRead = O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

// A file that no one but this user (and root) can have made and written.
bool made_here(const struct stat& st) { return could_be_a_leftover(st) && only_owner_writes(st); }

using Way = GroupWay;
using Identity = FileIdentity;
using RecordEntry = GroupRecordEntry;

Identity identity_of(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return Identity::of(st);
}

// Whether the file open as `fd` at `name` would be trusted after a kill, as a record or a copy.
bool trusted_after_a_kill(int fd, const std::string& name)
{
    struct stat st {};
    const auto folder = open_folder(folder_of(name));
    return ::fstat(fd, &st) == 0 && made_here(st) && folder && folder->kept;
}

// The copy of a file's new bytes that a record names, as found beside the file.
struct Copy {
    enum State {
        ready,  // opened, locked and read: to be put in place
        gone,   // renamed or written already
        busy,   // locked by another: for a later try
        wrong,  // not as the record says, or not of trusted hands
    } state = wrong;
    std::optional<Folder> folder;  // of the copy and of the file that it is renamed over
    std::string name;              // the copy's, in the folder
    std::string target;            // the file it goes to, its links followed for "rename"
    UniqueFd file;
    std::string bytes;
};

Copy find_copy(const std::string& path, const RecordEntry& e)
{
    Copy copy;
    struct stat own {};
    const bool linked = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    // "create" writes where the link that the writer found points, and only there.
    if (e.way == Way::create && (!linked || !e.target.is(own))) return copy;
    const auto reached = followed_links(path);
    if (!reached) return copy;
    copy.target = e.way == Way::rename ? *reached : path;
    const std::string name = temporary_name(copy.target, e.index);
    copy.folder = open_folder(folder_of(name));
    if (!copy.folder || !copy.folder->kept) return copy;
    copy.name = name_in_folder(name);
    const int dir = copy.folder->fd.get();
    struct stat seen {};
    if (::fstatat(dir, copy.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) copy.state = Copy::gone;
        return copy;
    }
    // Something else at the name: the copy went before.
    if (!e.copy.is(seen)) {
        copy.state = Copy::gone;
        return copy;
    }
    auto file = open_file_at(dir, copy.name, kOpenToRead);
    struct stat st {};
    if (!file || ::fstat(file->get(), &st) != 0 || !e.copy.is(st) || !made_here(st) ||
        static_cast<std::uint64_t>(st.st_size) != e.size)
        return copy;
    if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0) {
        copy.state = Copy::busy;
        return copy;
    }
    copy.bytes.assign(e.size, '\0');
    auto got = read_full(file->get(), copy.bytes.data(), copy.bytes.size());
    if (!got || *got != e.size || group_sum(copy.bytes) != e.sum) return copy;
    copy.file = std::move(file).value();
    copy.state = Copy::ready;
    return copy;
}

// Writes `bytes` into the file at `path` in place (through a link): false when that failed, also
// when its lock stayed taken until `until`. A file other than `expected` is left alone.
bool write_into(const std::string& path, std::string_view bytes, Deadline until,
                std::optional<Identity> expected = std::nullopt)
{
    auto file = open_in_place(path);
    if (!file) return false;
    struct stat st {};
    if (expected && (::fstat(file->get(), &st) != 0 || !expected->is(st))) return true;
    return write_locked(std::move(file).value(), bytes, std::nullopt, until).ok();
}

// Puts a ready copy in place as its entry says, for the file at `path`: false when that failed,
// to be tried again.
bool put_copy_in_place(const std::string& path, const RecordEntry& e, const Copy& copy,
                       Deadline until)
{
    const int dir = copy.folder->fd.get();
    switch (e.way) {
    case Way::rename:
        if (::renameat(dir, copy.name.c_str(), dir, name_in_folder(copy.target).c_str()) == 0)
            return true;
        // As the writer does where the folder refuses the rename.
        if (!refused_by_folder(errno) || !write_into(copy.target, copy.bytes, until)) return false;
        break;
    case Way::overwrite:
        if (!write_into(path, copy.bytes, until, e.target)) return false;
        break;
    case Way::create:
        if (!create_through_link(path, e.target, copy.bytes, until)) return false;
        break;
    }
    return ::unlinkat(dir, copy.name.c_str(), 0) == 0 || errno == ENOENT;
}

enum class Settled { finished, undone, again };

// Finishes the replacement that a record describes: every file gets its copy, or, when any copy
// is not as the record says, none does.
Settled finish(const std::vector<std::string>& paths, const std::vector<RecordEntry>& entries,
               Deadline until)
{
    std::vector<Copy> copies;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        copies.push_back(find_copy(paths[i], entries[i]));
        if (copies.back().state == Copy::wrong) return Settled::undone;
        if (copies.back().state == Copy::busy) return Settled::again;
    }
    bool done = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (copies[i].state == Copy::ready)
            done = put_copy_in_place(paths[i], entries[i], copies[i], until) && done;
    }
    return done ? Settled::finished : Settled::again;
}

}  // namespace

std::optional<FileGroup> FileGroup::settle(std::string name, std::vector<std::string> paths,
                                           std::chrono::milliseconds lock_wait)
{
    FileGroup group;
    group.name_ = std::move(name);
    group.paths_ = std::move(paths);
    group.until_ = deadline_after(lock_wait);
    if (auto folder = open_folder(folder_of(group.name_), O_RDONLY)) {
        if (!lock_file(folder->fd.get(), LOCK_EX, group.until_)) return std::nullopt;
        group.folder_ = std::move(folder->fd);
        group.kept_ = folder->kept;
    }
    group.finish_or_undo();
    return group;
}

void FileGroup::finish_or_undo()
{
    // Records and leftovers in a folder that others may change are not the group's to judge.
    if (!kept_) return;
    const int dir = folder_.get();
    bool left = false;  // a record of this user's left for another try, or untrusted
    for (int index = 0; index < kTemporaryNames; ++index) {
        const std::string name = name_in_folder(temporary_name(name_, index));
        struct stat seen {
        }, st{};
        // Another user's file, or anything but a file, is no record of this user's; nor are its
        // copies, which the leftovers' removal does not touch either.
        if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
            !could_be_a_leftover(seen))
            continue;
        auto record = open_file_at(dir, name, kOpenToRead);
        if (!record || ::fstat(record->get(), &st) != 0 || !Identity::of(seen).is(st)) continue;
        if (!made_here(st)) {
            left = true;
            continue;
        }
        // One that a writer at work holds is not for this group to judge.
        if (::flock(record->get(), LOCK_EX | LOCK_NB) != 0 ||
            ::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
            !Identity::of(seen).is(st))
            continue;
        Settled settled = Settled::undone;
        if (auto text = read_to_end(record->get(), kGroupRecordLimit)) {
            if (auto entries = read_group_record(*text, name_, paths_))
                settled = finish(paths_, *entries, until_);
        }
        // A record cut short, of other files or of another version, or one whose copies are not
        // as it says, is a leftover like any other.
        if (settled == Settled::again || (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT))
            left = true;
    }
    // A record kept for another try needs its temporary files.
    if (left) return;
    // What writers that were killed before their record left.
    for (const auto& path : paths_) {
        remove_leftovers_after(path, -1);
        const auto reached = followed_links(path);
        if (reached && *reached != path) remove_leftovers_after(*reached, -1);
    }
}

struct FileGroup::Copies {
    std::vector<Temporary> files;

    explicit Copies(std::size_t n) : files(n) {}
    Copies(const Copies&) = delete;
    Copies& operator=(const Copies&) = delete;
    // Removed while still locked, as a staged file's temporary file is.
    ~Copies()
    {
        for (const auto& copy : files)
            if (!copy.name.empty()) ::unlink(copy.name.c_str());
    }

    void remove(std::size_t i)
    {
        if (!files[i].name.empty()) ::unlink(files[i].name.c_str());
        files[i].name.clear();
    }
    void leave_to_record()
    {
        for (auto& copy : files) copy.name.clear();
    }
};

Result<void> FileGroup::replace(const std::vector<std::string_view>& contents)
{
    if (contents.size() != paths_.size()) return Error{"Contents for every file of the group"};
    std::vector<StagedFile> staged;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        auto written = StagedFile::write_until(paths_[i], contents[i], std::nullopt, until_, false);
        if (!written) return written.error();
        staged.push_back(std::move(written).value());
    }
    Copies copies(paths_.size());
    const auto recoverable = keep_copies(staged, contents, copies);
    if (!recoverable) return recoverable.error();
    auto record = *recoverable ? open_temporary(name_, until_, 0600) : Result<Temporary>(Error{});
    if (!record) {
        if (*recoverable && !refused_by_folder(record.error().code))
            return Error{
                "Couldn't create a temporary file beside " + name_ + ": " + record.error().message,
                record.error().code};
        // Nowhere to keep a record that would be trusted: one file after the other.
        for (auto& file : staged) {
            if (auto synced = file.sync(); !synced) return synced;
        }
        for (auto& file : staged) {
            if (auto committed = file.commit(); !committed) return committed;
        }
        return ok();
    }
    if (auto recorded = write_record(*record, staged, contents, copies); !recorded) return recorded;
    return put_in_place(staged, copies, *record);
}

Result<bool> FileGroup::keep_copies(const std::vector<StagedFile>& staged,
                                    const std::vector<std::string_view>& contents, Copies& copies)
{
    // A record is kept only where the next group would trust it and its copies.
    bool recoverable = kept_;
    for (const auto& file : staged) {
        const std::string& temporary = file.temp_path();
        if (!temporary.empty())
            recoverable = recoverable && trusted_after_a_kill(file.plan().temporary, temporary);
    }
    // What goes in place is copied beside the file's own name first.
    for (std::size_t i = 0; i < paths_.size() && recoverable; ++i) {
        if (!staged[i].temp_path().empty()) continue;
        auto copy = open_temporary(paths_[i], until_, 0600);
        if (!copy) {
            if (refused_by_folder(copy.error().code)) return false;
            return Error{"Couldn't create a temporary file beside " + paths_[i] + ": " +
                             copy.error().message,
                         copy.error().code};
        }
        const Temporary& made = copies.files[i] = std::move(copy).value();
        const int fd = made.file.get();
        if (!trusted_after_a_kill(fd, made.name)) return false;
        if (auto written = write_all(fd, contents[i]); !written)
            return Error{"Couldn't write " + made.name + ": " + written.error().message,
                         written.error().code};
    }
    return recoverable;
}

Result<void> FileGroup::write_record(const Temporary& record, const std::vector<StagedFile>& staged,
                                     const std::vector<std::string_view>& contents,
                                     const Copies& copies)
{
    // The record and everything it names are on the disk before the first file changes, so
    // that no power cut leaves a change without them. All go to the disk at once: one wait, and
    // one commit of the file system's journal, serves them all. The files it names start for
    // the disk first, while the record's sums are worked out.
    std::vector<int> named;
    for (const auto& file : staged)
        if (const int fd = file.plan().temporary; fd >= 0) named.push_back(fd);
    for (const auto& copy : copies.files)
        if (!copy.name.empty()) named.push_back(copy.file.get());
    for (const int fd : named) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);

    std::vector<RecordEntry> entries;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        const StagedFile::Plan plan = staged[i].plan();
        RecordEntry e;
        e.size = contents[i].size();
        e.sum = group_sum(contents[i]);
        if (plan.temporary >= 0) {
            e.way = Way::rename;
            e.index = plan.temporary_index;
            e.copy = identity_of(plan.temporary);
        } else {
            e.way = plan.through_link ? Way::create : Way::overwrite;
            e.index = copies.files[i].index;
            e.copy = identity_of(copies.files[i].file.get());
            e.target = plan.through_link ? plan.link : identity_of(plan.existing);
        }
        entries.push_back(e);
    }
    const std::string text = group_record_text(name_, paths_, entries);
    const int record_fd = record.file.get();
    Result<void> recorded = write_all(record_fd, text);
    (void)::sync_file_range(record_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    std::vector<int> written = {record_fd};
    written.insert(written.end(), named.begin(), named.end());
    for (const int fd : written) {
        if (recorded && ::fsync(fd) != 0) recorded = errno_error(errno);
    }
    if (!recorded) {
        ::unlink(record.name.c_str());
        return Error{"Couldn't write " + record.name + ": " + recorded.error().message,
                     recorded.error().code};
    }
    return ok();
}

Result<void> FileGroup::put_in_place(std::vector<StagedFile>& staged, Copies& copies,
                                     const Temporary& record)
{
    // From here on the replacement stands: what stops it is finished by the next group, from
    // the record and the temporary files, which stay where they are.
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        if (auto committed = staged[i].commit_recorded(); !committed) {
            for (auto& file : staged) file.leave_to_record();
            copies.leave_to_record();
            return committed;
        }
        copies.remove(i);
    }
    ::unlink(record.name.c_str());
    return ok();
}

}  // namespace vx
