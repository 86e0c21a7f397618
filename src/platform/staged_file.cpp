#include "platform/staged_file.h"

#include "platform/group_record.h"
#include "platform/path_text.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vx {

namespace {

std::string temporary_name_at(const std::string& target, int index) {
    std::string name = target + ".vexillo-tmp";
    if (index > 0) name += std::to_string(index);
    return name;
}

// Every open at a temporary name: it never waits (for a FIFO's reader) and never follows a link.
constexpr int kOpenTemporary = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
// The same, for a file that is read back (a group's record, a copy of a file).
constexpr int kOpenToRead = O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
// A file written in place: followed where it is a link, as a plain write would.
constexpr int kOpenInPlace = O_WRONLY | O_NOCTTY | O_NONBLOCK;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Error failed(const std::string& what, int err) { return Error{what + ": " + errno_text(err), err}; }

// Refusals that concern the folder, not the file: the file is then written in place.
bool refused_by_folder(int err) { return err == EACCES || err == EPERM || err == EBUSY; }

// What this program can have left at a temporary name: a regular file of this user's, of no
// other name. Another user's file there is theirs, whatever its name.
bool could_be_a_leftover(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

// ---------------------------------------------------------------------------------------------
// Whose hands a file or folder may have passed through.

// An entry of the user or group database (getpwuid_r, getgrgid_r), its texts in `buffer`.
template <typename Entry, typename Id, typename Lookup>
bool look_up(Id id, Lookup lookup, Entry& entry, std::vector<char>& buffer) {
    buffer.resize(4096);
    for (;;) {
        Entry* found = nullptr;
        const int err = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        if (err == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return err == 0 && found != nullptr;
    }
}

// Whether `gid` is the private group of the user `owner`: named as the user is, with no other
// member, so that its right to write is the owner's alone.
bool private_group(gid_t gid, uid_t owner) {
    passwd user {};
    group members {};
    std::vector<char> user_buffer, group_buffer;
    if (!look_up(owner, ::getpwuid_r, user, user_buffer) ||
        !look_up(gid, ::getgrgid_r, members, group_buffer))
        return false;
    const std::string_view name = user.pw_name;
    if (name != members.gr_name) return false;
    for (char** member = members.gr_mem; *member; ++member)
        if (name != *member) return false;
    return true;
}

// Whether no one but the owner (and root) may write the file or folder.
bool only_owner_writes(const struct stat& st) {
    if (st.st_mode & S_IWOTH) return false;
    return (st.st_mode & S_IWGRP) == 0 || private_group(st.st_gid, st.st_uid);
}

// A folder in which no one but this user and root may add, rename or remove names: what its
// names stand for changes only in their hands.
bool kept_folder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
           only_owner_writes(st);
}

// A file that no one but this user (and root) can have made and written.
bool made_here(const struct stat& st) { return could_be_a_leftover(st) && only_owner_writes(st); }

// The folder that holds `name`, and `name`'s last component.
std::string folder_of(const std::string& name) {
    const auto parent = parent_by_components(name);
    return parent && !parent->empty() ? std::string(*parent) : std::string(".");
}
std::string name_in_folder(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder held open: its names are looked up in the folder that was checked, whatever its path
// comes to name meanwhile.
struct Folder {
    UniqueFd fd;
    bool kept = false;  // kept_folder()
};
std::optional<Folder> open_folder(const std::string& path, int flags = O_PATH) {
    auto fd = open_file(path, flags | O_DIRECTORY | O_NOCTTY);
    struct stat st {};
    if (!fd || ::fstat(fd->get(), &st) != 0) return std::nullopt;
    return Folder{std::move(fd).value(), kept_folder(st)};
}

// What a write of `path` reaches through symbolic links, each followed only where this user or
// root made it in a kept folder: another user's link, or one that another user may put in place
// of this user's own, may point at a file of this user's that they may not write themselves.
// Nullopt when a link on the way is not to be followed, or cannot be read.
std::optional<std::string> followed_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat own {};
        if (::lstat(path.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return path;
        const auto folder = open_folder(folder_of(path));
        if ((own.st_uid != ::geteuid() && own.st_uid != 0) || !folder || !folder->kept)
            return std::nullopt;
        std::string text(4096, '\0');
        const ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
        if (got <= 0 || static_cast<std::size_t>(got) >= text.size()) return std::nullopt;
        text.resize(static_cast<std::size_t>(got));
        path = text.front() == '/' ? text : folder_of(path) + "/" + text;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Temporary names.

// Opens the regular file that lstat saw at `name`, if it is still there.
std::optional<UniqueFd> open_as_seen(const std::string& name, const struct stat& seen,
                                     int flags = kOpenTemporary) {
    auto file = open_file(name, flags);
    if (!file) return std::nullopt;
    struct stat st {};
    if (::fstat(file->get(), &st) != 0 || !same_file(st, seen) || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::move(file).value();
}

// Whether `held` is still the file at `name`: whoever held its lock before may have renamed or
// removed it meanwhile.
bool still_named(const UniqueFd& held, const std::string& name) {
    struct stat a {}, b {};
    return ::fstat(held.get(), &a) == 0 && ::lstat(name.c_str(), &b) == 0 && same_file(a, b);
}

struct TakenName {
    UniqueFd file;         // created afresh and locked; invalid when the name is not for us
    std::optional<Error> error;  // a failure that no other name would mend
};

// Takes the temporary name `name`: creates the file afresh and locks it. A file that a writer at
// work holds is waited for until `until`; one left by a writer that was killed is removed first.
// Anything else there is not ours, nor is a file whose lock stays taken past the wait (another
// user's program may hold it for good): the name is given up, and nothing of it is touched.
TakenName take(const std::string& name, Deadline until, mode_t mode) {
    // Tries that found the name changing under them. A wait for a writer at work is no such try:
    // it ended another save, however many writers take turns at the name.
    for (int attempt = 0; attempt < 100;) {
        auto created = open_file(name, kOpenTemporary | O_CREAT | O_EXCL, mode);
        if (created) {
            if (!lock_file(created->get(), LOCK_EX, until)) {
                if (still_named(*created, name)) ::unlink(name.c_str());
                return {};
            }
            if (still_named(*created, name)) return {std::move(created).value(), std::nullopt};
            ++attempt;
            continue;  // taken for a leftover by another writer, and removed
        }
        if (created.error().code != EEXIST) return {UniqueFd(), created.error()};
        struct stat seen {};
        if (::lstat(name.c_str(), &seen) != 0) {
            if (errno == ENOENT) {
                ++attempt;
                continue;
            }
            return {UniqueFd(), Error{errno_text(errno), errno}};
        }
        if (!could_be_a_leftover(seen)) return {};
        auto file = open_as_seen(name, seen);
        if (!file) {
            struct stat now {};
            const bool changed = ::lstat(name.c_str(), &now) != 0 || !same_file(now, seen);
            if (changed) {
                ++attempt;
                continue;
            }
            return {};  // a file this writer may not open: not for us
        }
        const bool at_work = ::flock(file->get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (at_work && !lock_file(file->get(), LOCK_EX, until)) return {};
        if (!at_work) ++attempt;
        if (still_named(*file, name) && ::unlink(name.c_str()) != 0)
            return {UniqueFd(), Error{errno_text(errno), errno}};  // a folder not writable (now)
    }
    return {UniqueFd(), Error{errno_text(EEXIST), EEXIST}};
}

// Removes what writers that were killed left at the later temporary names, while a name before
// was taken by something else; none of them is waited for.
void remove_leftovers_after(const std::string& target, int index) {
    for (int later = index + 1; later < kTemporaryNames; ++later) {
        const std::string name = temporary_name_at(target, later);
        struct stat seen {};
        if (::lstat(name.c_str(), &seen) != 0 || !could_be_a_leftover(seen)) continue;
        auto file = open_as_seen(name, seen);
        if (file && ::flock(file->get(), LOCK_EX | LOCK_NB) == 0 && still_named(*file, name))
            ::unlink(name.c_str());
    }
}

struct Temporary {
    std::string name;
    UniqueFd file;
    int index = 0;  // of the name
};

// A new file at the first temporary name of `target` that is free for it, made with `mode`
// (narrowed by the file-creation mask).
Result<Temporary> open_temporary(const std::string& target, Deadline until, mode_t mode = 0666) {
    for (int index = 0; index < kTemporaryNames; ++index) {
        std::string name = temporary_name_at(target, index);
        TakenName taken = take(name, until, mode);
        if (taken.error) return *taken.error;
        if (taken.file.valid()) {
            remove_leftovers_after(target, index);
            return Temporary{std::move(name), std::move(taken.file), index};
        }
    }
    return Error{"every temporary name is taken", EEXIST};
}

Error errno_error(int err) { return Error{errno_text(err), err}; }

constexpr const char* kLockedByAnother = "another program keeps it locked";

// Past this, a shorter file written in place keeps its old bytes until the cut.
constexpr std::uint64_t kMostPadded = 1 << 20;

// Writes `bytes` over the file's old bytes, then cuts it to their length and syncs it.
Result<void> overwrite(int fd, std::string_view bytes, std::optional<char> pad) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno_error(errno);
    const auto old_size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t new_size = bytes.size();
    if (new_size > old_size) {
        // Room first, without changing the length: a full file system refuses here.
        int made = 0;
        while ((made = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(old_size),
                                   static_cast<off_t>(new_size - old_size))) != 0 &&
               errno == EINTR) {
        }
        if (made != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return errno_error(errno);
    }
    std::string padded;
    if (pad && old_size > new_size && old_size <= kMostPadded) {
        padded.reserve(old_size);
        padded.assign(bytes);
        padded.append(old_size - new_size, *pad);
        bytes = padded;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return errno_error(errno);
    if (auto written = write_all(fd, bytes); !written) return written;
    if (old_size > new_size && ::ftruncate(fd, static_cast<off_t>(new_size)) != 0)
        return errno_error(errno);
    if (::fsync(fd) != 0) return errno_error(errno);
    return ok();
}

// Opens `path` to write it in place (through a link): a regular file, or an error.
Result<UniqueFd> open_in_place(const std::string& path) {
    auto file = open_file(path, kOpenInPlace);
    if (!file) return file.error();
    struct stat st {};
    if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Error{"not a regular file"};
    return file;
}

// Writes `bytes` over the file open as `file` under its exclusive lock, and closes it.
Result<void> write_locked(UniqueFd file, std::string_view bytes, std::optional<char> pad,
                          Deadline until) {
    if (!lock_file(file.get(), LOCK_EX, until)) return Error{kLockedByAnother, EWOULDBLOCK};
    Result<void> written = overwrite(file.get(), bytes, pad);
    if (::close(file.release()) != 0 && written) written = errno_error(errno);
    return written;
}

// The file at `path` that a write of `bytes` made and was killed in: this user's, of one name,
// holding the start of them.
Result<UniqueFd> open_half_made(const std::string& path, std::string_view bytes) {
    auto file = open_file(path, O_RDWR | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (!file) return file.error();
    struct stat st {};
    if (::fstat(file->get(), &st) != 0 || !could_be_a_leftover(st) ||
        static_cast<std::uint64_t>(st.st_size) > bytes.size())
        return errno_error(EEXIST);
    std::string start(static_cast<std::size_t>(st.st_size), '\0');
    auto got = read_full(file->get(), start.data(), start.size());
    if (!got || *got != start.size() || bytes.substr(0, start.size()) != start)
        return errno_error(EEXIST);
    return file;
}

// Writes `bytes` into a file made afresh where the symbolic link at `link` points, while it is
// the very link `seen` (nothing stood where it pointed then); never into a file that stands
// there already, but for one that a write of these bytes made before it was killed.
Result<void> create_through_link(const std::string& link, const FileIdentity& seen,
                                 std::string_view bytes, Deadline until) {
    struct stat own {};
    if (::lstat(link.c_str(), &own) != 0 || !S_ISLNK(own.st_mode) || !seen.is(own))
        return Error{"the symbolic link is no longer the one found", ESTALE};
    const auto where = followed_links(link);
    if (!where) return errno_error(ELOOP);
    auto file = open_file(*where, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NONBLOCK, 0666);
    if (!file && file.error().code == EEXIST) file = open_half_made(*where, bytes);
    if (!file) return file.error();
    return write_locked(std::move(file).value(), bytes, std::nullopt, until);
}

}  // namespace

std::string temporary_name(const std::string& target) { return temporary_name_at(target, 0); }

Result<StagedFile> StagedFile::write(std::string target, std::string_view bytes,
                                     std::optional<char> pad, std::chrono::milliseconds lock_wait) {
    return write_until(std::move(target), bytes, pad, deadline_after(lock_wait));
}

Result<StagedFile> StagedFile::write_until(std::string target, std::string_view bytes,
                                           std::optional<char> pad, Deadline until, bool sync) {
    auto cannot_write = [&](const std::string& cause, int err) {
        return Error{"Couldn't write " + target + ": " + cause, err};
    };
    StagedFile staged;
    staged.pending_ = true;
    staged.pad_ = pad;
    staged.until_ = until;

    struct stat own {};
    const bool linked = ::lstat(target.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    const auto reached = followed_links(target);
    if (!reached)
        return cannot_write("a symbolic link that another user made or may put there", ELOOP);
    struct stat st {};
    if (::stat(reached->c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT && linked) {
            // A dangling link: its target is made at commit(), so that nothing is made when
            // another file of the same write fails first.
            staged.target_ = std::move(target);
            staged.create_through_link_ = true;
            staged.link_ = FileIdentity::of(own);
            staged.bytes_ = bytes;
            return staged;
        }
        if (err != ENOENT) return cannot_write(errno_text(err), err);
    } else {
        // Checked before the open, which a FIFO's or a device's would be.
        if (!S_ISREG(st.st_mode)) return cannot_write("not a regular file", 0);
        auto file = open_file(*reached, O_WRONLY | O_NOCTTY | O_NONBLOCK);
        if (!file) return cannot_write(errno_text(file.error().code), file.error().code);
        if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode))
            return cannot_write("not a regular file", 0);
        staged.existing_ = std::move(file).value();
        // Kept only where the file may be written in place: over a file that exists.
        staged.bytes_ = bytes;
        // A rename would cut the other names off, or give the file to this writer's user.
        if (st.st_nlink > 1 || st.st_uid != ::geteuid()) {
            staged.target_ = std::move(target);
            return staged;
        }
        target = *reached;
    }
    staged.target_ = std::move(target);

    auto temporary = open_temporary(staged.target_, until);
    if (!temporary) {
        const int err = temporary.error().code;
        if (staged.existing_.valid() && refused_by_folder(err)) return staged;
        return Error{"Couldn't create a temporary file beside " + staged.target_ + ": " +
                         temporary.error().message,
                     err};
    }
    // From here on, a failure removes the temporary file as the staged file goes.
    staged.temp_ = std::move(temporary->name);
    staged.temp_index_ = temporary->index;
    staged.file_ = std::move(temporary->file);
    const int fd = staged.file_.get();
    if (staged.existing_.valid()) {
        if (::fchmod(fd, st.st_mode & 0777) != 0)
            return failed("Couldn't set the permissions of " + staged.temp_, errno);
        // A group this writer may not give keeps the file where it is.
        struct stat made {};
        if (::fstat(fd, &made) == 0 && made.st_gid != st.st_gid &&
            ::fchown(fd, -1, st.st_gid) != 0) {
            staged.discard();
            return staged;
        }
    }
    if (auto written = write_all(fd, bytes); !written)
        return Error{"Couldn't write " + staged.temp_ + ": " + written.error().message,
                     written.error().code};
    // Synced before the rename, so that the rename cannot outlive the data in a power cut.
    if (sync) {
        if (auto synced = staged.sync(); !synced) return synced.error();
    }
    return staged;
}

Result<void> StagedFile::sync() {
    if (!temp_.empty() && ::fsync(file_.get()) != 0)
        return failed("Couldn't write " + temp_, errno);
    return ok();
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, std::string())),
      temp_index_(other.temp_index_),
      file_(std::move(other.file_)),
      existing_(std::move(other.existing_)),
      create_through_link_(other.create_through_link_),
      pending_(std::exchange(other.pending_, false)),
      bytes_(std::exchange(other.bytes_, std::string_view())),
      pad_(other.pad_),
      link_(other.link_),
      until_(other.until_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    // The end of this one (its discard()), then the move constructor: members listed once.
    if (this != &other) {
        std::destroy_at(this);
        std::construct_at(this, std::move(other));
    }
    return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
    // Removed while still locked, so a writer waiting for the lock finds it gone.
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    file_.reset();
}

Result<void> StagedFile::commit() {
    if (!pending_) return Error{"Nothing staged for " + target_};
    pending_ = false;
    if (temp_.empty()) return write_in_place();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        discard();
        if (existing_.valid() && refused_by_folder(err)) return write_in_place();
        return failed("Couldn't replace " + target_, err);
    }
    temp_.clear();
    existing_.reset();
    bytes_ = {};
    // Closing also lets the next writer of the file go on.
    if (::close(file_.release()) != 0) return failed("Couldn't write " + target_, errno);
    return ok();
}

// Written over the old bytes, cut and flushed to the disk, under the lock that readers of the
// file wait for; nothing is written while another program keeps a lock on it.
Result<void> StagedFile::write_in_place() {
    Result<void> written = create_through_link_
                               ? create_through_link(target_, link_, bytes_, until_)
                               : write_locked(std::move(existing_), bytes_, pad_, until_);
    bytes_ = {};
    if (!written)
        return Error{"Couldn't write " + target_ + ": " + written.error().message,
                     written.error().code};
    return ok();
}

Result<void> replace_file(std::string target, std::string_view bytes, std::optional<char> pad,
                          std::chrono::milliseconds lock_wait) {
    auto staged = StagedFile::write(std::move(target), bytes, pad, lock_wait);
    if (!staged) return staged.error();
    return staged->commit();
}

// ---------------------------------------------------------------------------------------------
// Files replaced as one, with a record in the form of platform/group_record.h.
//
// Anyone may compute every number in a record, so a record is only as good as the hands it came
// from: it, and each copy it names, is trusted only as a file that no one but this user can have
// made and written (made_here()), in a kept folder (kept_folder()), each checked on the very
// file then read: its descriptor's status, its name looked up in the folder checked, no link
// followed. A record that fails this is not the group's to judge: it changes no file and is
// left alone. Nor is one written where it would fail this after a kill.

namespace {

using Way = GroupWay;
using Identity = FileIdentity;
using RecordEntry = GroupRecordEntry;

Identity identity_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return Identity::of(st);
}

// Whether the file open as `fd` at `name` would be trusted after a kill, as a record or a copy.
bool trusted_after_a_kill(int fd, const std::string& name) {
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

Copy find_copy(const std::string& path, const RecordEntry& e) {
    Copy copy;
    struct stat own {};
    const bool linked = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    // "create" writes where the link that the writer found points, and only there.
    if (e.way == Way::create && (!linked || !e.target.is(own))) return copy;
    const auto reached = followed_links(path);
    if (!reached) return copy;
    copy.target = e.way == Way::rename ? *reached : path;
    const std::string name = temporary_name_at(copy.target, e.index);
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
                std::optional<Identity> expected = std::nullopt) {
    auto file = open_in_place(path);
    if (!file) return false;
    struct stat st {};
    if (expected && (::fstat(file->get(), &st) != 0 || !expected->is(st))) return true;
    return write_locked(std::move(file).value(), bytes, std::nullopt, until).ok();
}

// Puts a ready copy in place as its entry says, for the file at `path`: false when that failed,
// to be tried again.
bool put_in_place(const std::string& path, const RecordEntry& e, const Copy& copy,
                  Deadline until) {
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
               Deadline until) {
    std::vector<Copy> copies;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        copies.push_back(find_copy(paths[i], entries[i]));
        if (copies.back().state == Copy::wrong) return Settled::undone;
        if (copies.back().state == Copy::busy) return Settled::again;
    }
    bool done = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (copies[i].state == Copy::ready)
            done = put_in_place(paths[i], entries[i], copies[i], until) && done;
    }
    return done ? Settled::finished : Settled::again;
}

}  // namespace

std::optional<FileGroup> FileGroup::settle(std::string name, std::vector<std::string> paths,
                                           std::chrono::milliseconds lock_wait) {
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

void FileGroup::finish_or_undo() {
    // Records and leftovers in a folder that others may change are not the group's to judge.
    if (!kept_) return;
    const int dir = folder_.get();
    bool left = false;  // a record of this user's left for another try, or untrusted
    for (int index = 0; index < kTemporaryNames; ++index) {
        const std::string name = name_in_folder(temporary_name_at(name_, index));
        struct stat seen {}, st {};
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

Result<void> FileGroup::replace(const std::vector<std::string_view>& contents) {
    if (contents.size() != paths_.size()) return Error{"Contents for every file of the group"};
    std::vector<StagedFile> staged;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        auto written = StagedFile::write_until(paths_[i], contents[i], std::nullopt, until_, false);
        if (!written) return written.error();
        staged.push_back(std::move(written).value());
    }

    // What goes in place is copied beside the file's own name first.
    std::vector<Temporary> copies(paths_.size());
    struct RemoveCopies {
        std::vector<Temporary>& copies;
        ~RemoveCopies() {
            for (auto& copy : copies)
                if (!copy.name.empty()) ::unlink(copy.name.c_str());
        }
    } remove_copies{copies};
    // A record is kept only where the next group would trust it and its copies.
    bool recoverable = kept_;
    for (const auto& file : staged) {
        if (!file.temp_.empty())
            recoverable = recoverable && trusted_after_a_kill(file.file_.get(), file.temp_);
    }
    for (std::size_t i = 0; i < paths_.size() && recoverable; ++i) {
        if (!staged[i].temp_.empty()) continue;
        auto copy = open_temporary(paths_[i], until_, 0600);
        if (!copy) {
            if (refused_by_folder(copy.error().code)) {
                recoverable = false;
                break;
            }
            return Error{"Couldn't create a temporary file beside " + paths_[i] + ": " +
                             copy.error().message,
                         copy.error().code};
        }
        copies[i] = std::move(copy).value();
        const int fd = copies[i].file.get();
        if (!trusted_after_a_kill(fd, copies[i].name)) {
            recoverable = false;
            break;
        }
        if (auto written = write_all(fd, contents[i]); !written)
            return Error{"Couldn't write " + copies[i].name + ": " + written.error().message,
                         written.error().code};
    }
    auto record = recoverable ? open_temporary(name_, until_, 0600) : Result<Temporary>(Error{});
    if (!record) {
        if (recoverable && !refused_by_folder(record.error().code))
            return Error{"Couldn't create a temporary file beside " + name_ + ": " +
                             record.error().message,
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

    std::vector<RecordEntry> entries;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        const StagedFile& file = staged[i];
        RecordEntry e;
        e.size = contents[i].size();
        e.sum = group_sum(contents[i]);
        if (!file.temp_.empty()) {
            e.way = Way::rename;
            e.index = file.temp_index_;
            e.copy = identity_of(file.file_.get());
        } else {
            e.way = file.create_through_link_ ? Way::create : Way::overwrite;
            e.index = copies[i].index;
            e.copy = identity_of(copies[i].file.get());
            e.target = file.create_through_link_ ? file.link_ : identity_of(file.existing_.get());
        }
        entries.push_back(e);
    }
    const std::string text = group_record_text(name_, paths_, entries);
    const int record_fd = record->file.get();
    Result<void> recorded = write_all(record_fd, text);
    // The record and everything it names are on the disk before the first file changes, so
    // that no power cut leaves a change without them. All go to the disk at once: one wait, and
    // one commit of the file system's journal, serves them all.
    std::vector<int> written = {record_fd};
    for (const auto& file : staged)
        if (!file.temp_.empty()) written.push_back(file.file_.get());
    for (const auto& copy : copies)
        if (!copy.name.empty()) written.push_back(copy.file.get());
    for (const int fd : written) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    for (const int fd : written) {
        if (recorded && ::fsync(fd) != 0) recorded = errno_error(errno);
    }
    if (!recorded) {
        ::unlink(record->name.c_str());
        return Error{"Couldn't write " + record->name + ": " + recorded.error().message,
                     recorded.error().code};
    }

    // From here on the replacement stands: what stops it is finished by the next group, from
    // the record and the temporary files, which stay where they are.
    auto keep_for_the_record = [&](Error error) {
        for (auto& file : staged) {
            file.temp_.clear();
            file.pending_ = false;
        }
        for (auto& copy : copies) copy.name.clear();
        return error;
    };
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        StagedFile& file = staged[i];
        file.pending_ = false;
        if (!file.temp_.empty()) {
            if (::rename(file.temp_.c_str(), file.target_.c_str()) == 0) {
                file.temp_.clear();
                continue;
            }
            const int err = errno;
            if (!file.existing_.valid() || !refused_by_folder(err))
                return keep_for_the_record(failed("Couldn't replace " + file.target_, err));
            // The copy stays until the file is written in place.
            copies[i].name = file.temp_;
            file.temp_.clear();
        }
        if (auto written = file.write_in_place(); !written)
            return keep_for_the_record(written.error());
        if (!copies[i].name.empty()) {
            ::unlink(copies[i].name.c_str());
            copies[i].name.clear();
        }
    }
    ::unlink(record->name.c_str());
    return ok();
}

}  // namespace vx
