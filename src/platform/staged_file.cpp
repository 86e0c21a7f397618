#include "platform/staged_file.h"

#include "platform/file_trust.h"
#include "platform/write_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

namespace vx {

Result<StagedFile> StagedFile::write(std::string target, std::string_view bytes,
                                     std::optional<char> pad, std::chrono::milliseconds lock_wait)
{
    return write_until(std::move(target), bytes, pad, deadline_after(lock_wait));
}

Result<StagedFile> StagedFile::write_until(std::string target, std::string_view bytes,
                                           std::optional<char> pad, Deadline until, bool sync)
{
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
            return errno_error("Couldn't set the permissions of " + staged.temp_, errno);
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

Result<void> StagedFile::sync()
{
    if (!temp_.empty() && ::fsync(file_.get()) != 0)
        return errno_error("Couldn't write " + temp_, errno);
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
      until_(other.until_)
{}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept
{
    // The end of this one (its discard()), then the move constructor: members listed once.
    if (this != &other) {
        std::destroy_at(this);
        std::construct_at(this, std::move(other));
    }
    return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard()
{
    // Removed while still locked, so a writer waiting for the lock finds it gone.
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    file_.reset();
}

Result<void> StagedFile::commit()
{
    if (!pending_) return Error{"Nothing staged for " + target_};
    pending_ = false;
    if (temp_.empty()) return write_in_place();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        discard();
        if (existing_.valid() && refused_by_folder(err)) return write_in_place();
        return errno_error("Couldn't replace " + target_, err);
    }
    temp_.clear();
    existing_.reset();
    bytes_ = {};
    // Closing also lets the next writer of the file go on.
    if (::close(file_.release()) != 0) return errno_error("Couldn't write " + target_, errno);
    return ok();
}

// Written over the old bytes, cut and flushed to the disk, under the lock that readers of the
// file wait for; nothing is written while another program keeps a lock on it.
Result<void> StagedFile::write_in_place()
{
    Result<void> written = create_through_link_
        ? create_through_link(target_, link_, bytes_, until_)
        : write_locked(std::move(existing_), bytes_, pad_, until_);
    bytes_ = {};
    if (!written)
        return Error{"Couldn't write " + target_ + ": " + written.error().message,
                     written.error().code};
    return ok();
}

StagedFile::Plan StagedFile::plan() const
{
    return {temp_.empty() ? -1 : file_.get(), temp_index_, existing_.get(), create_through_link_,
            link_};
}

Result<void> StagedFile::commit_recorded()
{
    pending_ = false;
    // A temporary file that the folder would not rename: the copy until the target is written.
    std::string refused;
    if (!temp_.empty()) {
        if (::rename(temp_.c_str(), target_.c_str()) == 0) {
            temp_.clear();
            return ok();
        }
        const int err = errno;
        if (!existing_.valid() || !refused_by_folder(err))
            return errno_error("Couldn't replace " + target_, err);
        refused = std::exchange(temp_, std::string());
    }
    if (auto written = write_in_place(); !written) return written;
    if (!refused.empty()) ::unlink(refused.c_str());
    return ok();
}

void StagedFile::leave_to_record()
{
    temp_.clear();
    pending_ = false;
}

Result<void> replace_file(std::string target, std::string_view bytes, std::optional<char> pad,
                          std::chrono::milliseconds lock_wait)
{
    auto staged = StagedFile::write(std::move(target), bytes, pad, lock_wait);
    if (!staged) return staged.error();
    return staged->commit();
}

}  // namespace vx
