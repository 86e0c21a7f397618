#include "platform/staged_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace vx {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The one temporary file of that name, created afresh and locked; a writer that finds another
// one at work waits for it. A file left by a writer that was killed is removed first.
Result<UniqueFd> open_temporary(const std::string& temp) {
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NOFOLLOW;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto file = open_file(temp, kFlags | O_CREAT | O_EXCL, 0666);
        const bool created = file.ok();
        if (!created && file.error().code == EEXIST) file = open_file(temp, kFlags);
        if (!file) {
            const int err = file.error().code;
            if (err == EEXIST || err == ENOENT) continue;  // gone or made again meanwhile
            return file.error();
        }
        lock_file(file->get(), LOCK_EX);
        // Whoever held the lock may have renamed or removed the file meanwhile.
        struct stat held {}, named {};
        const bool current = ::fstat(file->get(), &held) == 0 &&
                             ::lstat(temp.c_str(), &named) == 0 && same_file(held, named);
        if (current && created) return file;
        // Locked, still there and not made by this writer: what an interrupted writer left.
        if (current && ::unlink(temp.c_str()) != 0) {
            const int err = errno;  // a folder that is not writable (any more)
            return Error{errno_text(err), err};
        }
    }
    return Error{errno_text(EEXIST), EEXIST};
}

}  // namespace

Result<StagedFile> StagedFile::write(std::string target, std::string_view bytes, bool sync) {
    std::optional<mode_t> keep_mode;
    {
        auto probe = open_file(target, O_WRONLY | O_NOCTTY | O_NONBLOCK);
        if (probe) {
            struct stat st {};
            const int rc = ::fstat(probe->get(), &st);
            const int err = errno;
            probe->reset();
            if (rc != 0) return Error{"Couldn't write " + target + ": " + errno_text(err), err};
            if (!S_ISREG(st.st_mode))
                return Error{"Couldn't write " + target + ": not a regular file"};
            keep_mode = st.st_mode & 0777;
        } else if (const int err = probe.error().code; err != ENOENT) {
            return Error{"Couldn't write " + target + ": " + errno_text(err), err};
        }
    }
    if (keep_mode) {
        struct stat lst {};
        if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            std::error_code ec;
            auto resolved = std::filesystem::canonical(target, ec);
            if (ec) return Error{"Couldn't resolve " + target + ": " + ec.message()};
            target = resolved.native();
        }
    }

    // Created with 0666, so that the file-creation mask narrows it as it would narrow a new file
    // of the target's name.
    std::string temp = target + ".tmp";
    auto opened = open_temporary(temp);
    if (!opened) {
        const int err = opened.error().code;
        return Error{"Couldn't create a temporary file beside " + target + ": " + errno_text(err),
                     err};
    }
    // From here on, a failure removes the temporary file as the staged file goes.
    StagedFile staged(std::move(target), std::move(temp), std::move(opened).value());
    const int fd = staged.file_.get();
    // Takes errno first, before building the message can change it.
    auto fail = [&](const char* what) -> Error {
        const int err = errno;
        return Error{what + staged.temp_ + ": " + errno_text(err), err};
    };
    if (keep_mode && ::fchmod(fd, *keep_mode) != 0) return fail("Couldn't set the permissions of ");
    if (auto written = write_all(fd, bytes); !written)
        return Error{"Couldn't write " + staged.temp_ + ": " + written.error().message,
                     written.error().code};
    if (sync && ::fsync(fd) != 0) return fail("Couldn't write ");
    return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, std::string())),
      file_(std::move(other.file_)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temp_ = std::exchange(other.temp_, std::string());
        file_ = std::move(other.file_);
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
    if (temp_.empty()) return Error{"Nothing staged for " + target_};
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        discard();
        return Error{"Couldn't replace " + target_ + ": " + errno_text(err), err};
    }
    temp_.clear();
    // Closing also lets the next writer of the file go on.
    if (::close(file_.release()) != 0) {
        const int err = errno;
        return Error{"Couldn't write " + target_ + ": " + errno_text(err), err};
    }
    return ok();
}

Result<void> replace_file_atomically(std::string target, std::string_view bytes) {
    auto staged = StagedFile::write(std::move(target), bytes);
    if (!staged) return staged.error();
    return staged->commit();
}

}  // namespace vx
