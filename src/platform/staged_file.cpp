#include "platform/staged_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace vx {

namespace {

// <target>.vexillo-tmp, then <target>.vexillo-tmp1 to <target>.vexillo-tmp7.
constexpr int kTemporaryNames = 8;

std::string temporary_name_at(const std::string& target, int index) {
    std::string name = target + ".vexillo-tmp";
    if (index > 0) name += std::to_string(index);
    return name;
}

// Every open at a temporary name: it never waits (for a FIFO's reader) and never follows a link.
constexpr int kOpenTemporary = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Error failed(const std::string& what, int err) { return Error{what + ": " + errno_text(err), err}; }

// Refusals that concern the folder, not the file: the file is then written in place.
bool refused_by_folder(int err) { return err == EACCES || err == EPERM || err == EBUSY; }

// What this program can have left at a temporary name: a regular file of no other name.
bool could_be_a_leftover(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// Opens the regular file that lstat saw at `name`, if it is still there.
std::optional<UniqueFd> open_as_seen(const std::string& name, const struct stat& seen) {
    auto file = open_file(name, kOpenTemporary);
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
// work holds is waited for; one left by a writer that was killed is removed first. Anything else
// there is not ours: the name is given up, and nothing of it is touched.
TakenName take(const std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto created = open_file(name, kOpenTemporary | O_CREAT | O_EXCL, 0666);
        if (created) {
            lock_file(created->get(), LOCK_EX);
            if (still_named(*created, name)) return {std::move(created).value(), std::nullopt};
            continue;  // taken for a leftover by another writer, and removed
        }
        if (created.error().code != EEXIST) return {UniqueFd(), created.error()};
        struct stat seen {};
        if (::lstat(name.c_str(), &seen) != 0) {
            if (errno == ENOENT) continue;
            return {UniqueFd(), Error{errno_text(errno), errno}};
        }
        if (!could_be_a_leftover(seen)) return {};
        auto file = open_as_seen(name, seen);
        if (!file) {
            struct stat now {};
            const bool changed = ::lstat(name.c_str(), &now) != 0 || !same_file(now, seen);
            if (changed) continue;
            return {};  // a file this writer may not open (another user's): not for us
        }
        lock_file(file->get(), LOCK_EX);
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
};

Result<Temporary> open_temporary(const std::string& target) {
    for (int index = 0; index < kTemporaryNames; ++index) {
        std::string name = temporary_name_at(target, index);
        TakenName taken = take(name);
        if (taken.error) return *taken.error;
        if (taken.file.valid()) {
            remove_leftovers_after(target, index);
            return Temporary{std::move(name), std::move(taken.file)};
        }
    }
    return Error{"every temporary name is taken", EEXIST};
}

}  // namespace

std::string temporary_name(const std::string& target) { return temporary_name_at(target, 0); }

Result<StagedFile> StagedFile::write(std::string target, std::string_view bytes) {
    auto cannot_write = [&](const std::string& cause, int err) {
        return Error{"Couldn't write " + target + ": " + cause, err};
    };
    StagedFile staged;
    staged.pending_ = true;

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
        struct stat own {};
        if (::lstat(target.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
            std::error_code ec;
            auto resolved = std::filesystem::canonical(target, ec);
            if (ec) return Error{"Couldn't resolve " + target + ": " + ec.message(), ec.value()};
            target = resolved.native();
        }
    }
    staged.target_ = std::move(target);

    auto temporary = open_temporary(staged.target_);
    if (!temporary) {
        const int err = temporary.error().code;
        if (staged.existing_.valid() && refused_by_folder(err)) return staged;
        return Error{"Couldn't create a temporary file beside " + staged.target_ + ": " +
                         temporary.error().message,
                     err};
    }
    // From here on, a failure removes the temporary file as the staged file goes.
    staged.temp_ = std::move(temporary->name);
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
      file_(std::move(other.file_)),
      existing_(std::move(other.existing_)),
      create_through_link_(other.create_through_link_),
      pending_(std::exchange(other.pending_, false)),
      bytes_(std::move(other.bytes_)) {}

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

// Truncated, written, flushed to the disk, under the lock that readers of the file wait for.
Result<void> StagedFile::write_in_place() {
    UniqueFd file = std::move(existing_);
    if (create_through_link_) {
        auto made = open_file(target_, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CREAT, 0666);
        if (!made) return failed("Couldn't write " + target_, made.error().code);
        struct stat st {};
        if (::fstat(made->get(), &st) != 0 || !S_ISREG(st.st_mode))
            return Error{"Couldn't write " + target_ + ": not a regular file"};
        file = std::move(made).value();
    }
    lock_file(file.get(), LOCK_EX);
    Result<void> written = ::ftruncate(file.get(), 0) == 0 ? write_all(file.get(), bytes_)
                                                          : Error{errno_text(errno), errno};
    if (written && ::fsync(file.get()) != 0) written = Error{errno_text(errno), errno};
    if (::close(file.release()) != 0 && written) written = Error{errno_text(errno), errno};
    bytes_.clear();
    if (!written)
        return Error{"Couldn't write " + target_ + ": " + written.error().message,
                     written.error().code};
    return ok();
}

Result<void> replace_file(std::string target, std::string_view bytes) {
    auto staged = StagedFile::write(std::move(target), bytes);
    if (!staged) return staged.error();
    return staged->commit();
}

}  // namespace vx
