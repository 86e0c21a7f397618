#include "platform/staged_file.h"

#include "platform/group_record.h"
#include "platform/path_text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace vx {

namespace {

std::string temporary_name_at(const std::string& target, int index) {
    std::string name = target + ".vexillo-tmp";
    if (index > 0) name += std::to_string(index);
    return name;
}

// Every open at a temporary name: it never waits (for a FIFO's reader) and never follows a link.
constexpr int kOpenTemporary = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
// The same, for a file that is read back too (a group's record, a copy of a file).
constexpr int kOpenTemporaryToRead = O_RDWR | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
// A file written in place: followed where it is a link, as a plain write would.
constexpr int kOpenInPlace = O_WRONLY | O_NOCTTY | O_NONBLOCK;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Error failed(const std::string& what, int err) { return Error{what + ": " + errno_text(err), err}; }

// Refusals that concern the folder, not the file: the file is then written in place.
bool refused_by_folder(int err) { return err == EACCES || err == EPERM || err == EBUSY; }

// What this program can have left at a temporary name: a regular file of no other name.
bool could_be_a_leftover(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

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
TakenName take(const std::string& name, Deadline until) {
    // Tries that found the name changing under them. A wait for a writer at work is no such try:
    // it ended another save, however many writers take turns at the name.
    for (int attempt = 0; attempt < 100;) {
        auto created = open_file(name, kOpenTemporary | O_CREAT | O_EXCL, 0666);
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
            return {};  // a file this writer may not open (another user's): not for us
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

Result<Temporary> open_temporary(const std::string& target, Deadline until) {
    for (int index = 0; index < kTemporaryNames; ++index) {
        std::string name = temporary_name_at(target, index);
        TakenName taken = take(name, until);
        if (taken.error) return *taken.error;
        if (taken.file.valid()) {
            remove_leftovers_after(target, index);
            return Temporary{std::move(name), std::move(taken.file), index};
        }
    }
    return Error{"every temporary name is taken", EEXIST};
}

// Where a rename puts the file at `target`: the file a symbolic link points to.
Result<std::string> rename_target(const std::string& target) {
    struct stat own {};
    if (::lstat(target.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return target;
    std::error_code ec;
    auto resolved = std::filesystem::canonical(target, ec);
    if (ec) return Error{"Couldn't resolve " + target + ": " + ec.message(), ec.value()};
    return resolved.native();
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

// Opens `path` to write it in place (through a link; created there when `create`): a regular
// file, or an error.
Result<UniqueFd> open_in_place(const std::string& path, bool create) {
    auto file = open_file(path, kOpenInPlace | (create ? O_CREAT : 0), 0666);
    if (!file) return file.error();
    struct stat st {};
    if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Error{"not a regular file"};
    return file;
}

}  // namespace

std::string temporary_name(const std::string& target) { return temporary_name_at(target, 0); }

Result<StagedFile> StagedFile::write(std::string target, std::string_view bytes,
                                     std::optional<char> pad, std::chrono::milliseconds lock_wait) {
    return write_until(std::move(target), bytes, pad, deadline_after(lock_wait));
}

Result<StagedFile> StagedFile::write_until(std::string target, std::string_view bytes,
                                           std::optional<char> pad, Deadline until) {
    auto cannot_write = [&](const std::string& cause, int err) {
        return Error{"Couldn't write " + target + ": " + cause, err};
    };
    StagedFile staged;
    staged.pending_ = true;
    staged.pad_ = pad;
    staged.until_ = until;

    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        const int err = errno;
        struct stat own {};
        if (err == ENOENT && ::lstat(target.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
            // A dangling link: its target is made at commit(), so that nothing is made when
            // another file of the same write fails first.
            staged.target_ = std::move(target);
            staged.create_through_link_ = true;
            staged.bytes_.assign(bytes);
            return staged;
        }
        if (err != ENOENT) return cannot_write(errno_text(err), err);
    } else {
        // Checked before the open, which a FIFO's or a device's would be.
        if (!S_ISREG(st.st_mode)) return cannot_write("not a regular file", 0);
        auto file = open_file(target, O_WRONLY | O_NOCTTY | O_NONBLOCK);
        if (!file) return cannot_write(errno_text(file.error().code), file.error().code);
        if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode))
            return cannot_write("not a regular file", 0);
        staged.existing_ = std::move(file).value();
        // Kept only where the file may be written in place: over a file that exists.
        staged.bytes_.assign(bytes);
        // A rename would cut the other names off, or give the file to this writer's user.
        if (st.st_nlink > 1 || st.st_uid != ::geteuid()) {
            staged.target_ = std::move(target);
            return staged;
        }
        auto resolved = rename_target(target);
        if (!resolved) return resolved.error();
        target = std::move(resolved).value();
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
    if (::fsync(fd) != 0) return failed("Couldn't write " + staged.temp_, errno);
    return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, std::string())),
      temp_index_(other.temp_index_),
      file_(std::move(other.file_)),
      existing_(std::move(other.existing_)),
      create_through_link_(other.create_through_link_),
      pending_(std::exchange(other.pending_, false)),
      bytes_(std::move(other.bytes_)),
      pad_(other.pad_),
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
    bytes_.clear();
    // Closing also lets the next writer of the file go on.
    if (::close(file_.release()) != 0) return failed("Couldn't write " + target_, errno);
    return ok();
}

// Written over the old bytes, cut and flushed to the disk, under the lock that readers of the
// file wait for; nothing is written while another program keeps a lock on it.
Result<void> StagedFile::write_in_place() {
    auto file = create_through_link_ ? open_in_place(target_, true)
                                     : Result<UniqueFd>(std::move(existing_));
    if (!file)
        return Error{"Couldn't write " + target_ + ": " + file.error().message, file.error().code};
    if (!lock_file(file->get(), LOCK_EX, until_)) {
        bytes_.clear();
        return Error{"Couldn't write " + target_ + ": " + kLockedByAnother, EWOULDBLOCK};
    }
    Result<void> written = overwrite(file->get(), bytes_, pad_);
    if (::close(file->release()) != 0 && written) written = errno_error(errno);
    bytes_.clear();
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

namespace {

using Way = GroupWay;
using Identity = FileIdentity;
using RecordEntry = GroupRecordEntry;

Identity identity_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return Identity::of(st);
}

// The folder that holds `name`.
std::string folder_of(const std::string& name) {
    const auto parent = parent_by_components(name);
    return parent && !parent->empty() ? std::string(*parent) : std::string(".");
}

// The copy that `e` describes, opened and locked, and its bytes; nullopt when what stands at
// its name is not that very file (gone, as after its rename, or another one).
struct Copy {
    UniqueFd file;
    std::string bytes;
};
std::optional<Copy> open_copy(const std::string& name, const RecordEntry& e) {
    struct stat seen {};
    if (::lstat(name.c_str(), &seen) != 0 || !could_be_a_leftover(seen) || !e.copy.is(seen) ||
        static_cast<std::uint64_t>(seen.st_size) != e.size)
        return std::nullopt;
    auto file = open_as_seen(name, seen, kOpenTemporaryToRead);
    if (!file || ::flock(file->get(), LOCK_EX | LOCK_NB) != 0 || !still_named(*file, name))
        return std::nullopt;
    Copy copy{std::move(*file), std::string(e.size, '\0')};
    auto got = read_full(copy.file.get(), copy.bytes.data(), copy.bytes.size());
    if (!got || *got != e.size || group_sum(copy.bytes) != e.sum) return std::nullopt;
    return copy;
}

// Writes the copy's bytes into the file at `path` in place (through a link, and made there
// with `create`): false when that failed, also when its lock stayed taken until `until`. A file
// other than `expected` is left alone.
bool write_copy_into(const std::string& path, const Copy& copy, bool create, Deadline until,
                     std::optional<Identity> expected = std::nullopt) {
    auto file = open_in_place(path, create);
    if (!file) return false;
    struct stat st {};
    if (expected && (::fstat(file->get(), &st) != 0 || !expected->is(st))) return true;
    if (!lock_file(file->get(), LOCK_EX, until)) return false;
    return overwrite(file->get(), copy.bytes, std::nullopt).ok();
}

// Finishes the replacement of one file: true once nothing is left to do for it (also when
// what stands there is not what the record describes), false when it failed and may be tried
// again.
bool finish_file(const std::string& path, const RecordEntry& e, Deadline until) {
    std::string target = path;
    if (e.way == Way::rename) {
        auto resolved = rename_target(path);
        if (!resolved) return true;
        target = std::move(resolved).value();
    }
    const std::string name = temporary_name_at(target, e.index);
    auto copy = open_copy(name, e);
    if (!copy) return true;  // renamed or written already, or not the record's
    switch (e.way) {
    case Way::rename:
        if (::rename(name.c_str(), target.c_str()) == 0) return true;
        // As the writer does where the folder refuses the rename.
        if (!refused_by_folder(errno) || !write_copy_into(target, *copy, false, until)) return false;
        break;
    case Way::overwrite:
        if (!write_copy_into(path, *copy, false, until, e.target)) return false;
        break;
    case Way::create: {
        struct stat own {};
        if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode) &&
            !write_copy_into(path, *copy, true, until))
            return false;
        break;
    }
    }
    return ::unlink(name.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

std::optional<FileGroup> FileGroup::settle(std::string name, std::vector<std::string> paths,
                                           std::chrono::milliseconds lock_wait) {
    FileGroup group;
    group.name_ = std::move(name);
    group.paths_ = std::move(paths);
    group.until_ = deadline_after(lock_wait);
    if (auto folder = open_file(folder_of(group.name_), O_RDONLY | O_DIRECTORY | O_NOCTTY)) {
        if (!lock_file(folder->get(), LOCK_EX, group.until_)) return std::nullopt;
        group.folder_ = std::move(folder).value();
    }
    group.finish_or_undo();
    return group;
}

void FileGroup::finish_or_undo() {
    bool kept = false;
    for (int index = 0; index < kTemporaryNames; ++index) {
        const std::string name = temporary_name_at(name_, index);
        struct stat seen {};
        if (::lstat(name.c_str(), &seen) != 0 || !could_be_a_leftover(seen)) continue;
        // One that a writer at work holds is not for this group to judge.
        auto record = open_as_seen(name, seen, kOpenTemporaryToRead);
        if (!record || ::flock(record->get(), LOCK_EX | LOCK_NB) != 0 ||
            !still_named(*record, name))
            continue;
        bool done = true;
        if (auto text = read_to_end(record->get(), kGroupRecordLimit)) {
            if (auto entries = read_group_record(*text, name_, paths_)) {
                for (std::size_t i = 0; i < entries->size(); ++i)
                    done = finish_file(paths_[i], (*entries)[i], until_) && done;
            }
        }
        // A record cut short, or one of another group, is a leftover like any other.
        if (done && ::unlink(name.c_str()) != 0 && errno != ENOENT) done = false;
        kept = kept || !done;
    }
    // A record kept for another try needs its temporary files.
    if (kept) return;
    // What writers that were killed before their record left.
    for (const auto& path : paths_) {
        remove_leftovers_after(path, -1);
        auto target = rename_target(path);
        if (target && *target != path) remove_leftovers_after(*target, -1);
    }
}

Result<void> FileGroup::replace(const std::vector<std::string_view>& contents) {
    if (contents.size() != paths_.size()) return Error{"Contents for every file of the group"};
    std::vector<StagedFile> staged;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        auto written = StagedFile::write_until(paths_[i], contents[i], std::nullopt, until_);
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
    bool recoverable = true;
    for (std::size_t i = 0; i < paths_.size() && recoverable; ++i) {
        if (!staged[i].temp_.empty()) continue;
        auto copy = open_temporary(paths_[i], until_);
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
        if (auto written = write_all(fd, contents[i]); !written)
            return Error{"Couldn't write " + copies[i].name + ": " + written.error().message,
                         written.error().code};
        if (::fsync(fd) != 0) return failed("Couldn't write " + copies[i].name, errno);
    }
    auto record = recoverable ? open_temporary(name_, until_) : Result<Temporary>(Error{});
    if (!record) {
        if (recoverable && !refused_by_folder(record.error().code))
            return Error{"Couldn't create a temporary file beside " + name_ + ": " +
                             record.error().message,
                         record.error().code};
        // Nowhere to keep a record: one file after the other.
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
            if (!file.create_through_link_) e.target = identity_of(file.existing_.get());
        }
        entries.push_back(e);
    }
    const std::string text = group_record_text(name_, paths_, entries);
    const int record_fd = record->file.get();
    Result<void> recorded = write_all(record_fd, text);
    if (recorded && ::fsync(record_fd) != 0) recorded = errno_error(errno);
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
