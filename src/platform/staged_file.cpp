#include "platform/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/fd.h"

namespace vx {

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::atomic<unsigned long> g_temp_counter{0};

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

    // A unique name beside the target, created exclusively with 0666 so that the file-creation
    // mask narrows it as it would narrow a new file of the target's name.
    std::string temp;
    UniqueFd file;
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temp = target + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(g_temp_counter.fetch_add(1, std::memory_order_relaxed));
        auto created = open_file(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
        if (created)
            file = std::move(created).value();
        else if (const int err = created.error().code; err != EEXIST)
            return Error{"Couldn't create a temporary file beside " + target + ": " +
                             errno_text(err), err};
    }
    if (!file.valid())
        return Error{"Couldn't create a temporary file beside " + target + ": " +
                     errno_text(EEXIST), EEXIST};

    // Takes errno first, before building the message can change it.
    auto fail = [&](const char* what, const std::string& name) -> Error {
        const int err = errno;
        file.reset();
        ::unlink(temp.c_str());
        return Error{what + name + ": " + errno_text(err), err};
    };

    if (keep_mode && ::fchmod(file.get(), *keep_mode) != 0)
        return fail("Couldn't set the permissions of ", temp);
    if (auto written = write_all(file.get(), bytes); !written) {
        file.reset();
        ::unlink(temp.c_str());
        return Error{"Couldn't write " + temp + ": " + written.error().message,
                     written.error().code};
    }
    if (sync && ::fsync(file.get()) != 0) return fail("Couldn't write ", temp);
    if (::close(file.release()) != 0) return fail("Couldn't write ", temp);
    return StagedFile(std::move(target), std::move(temp));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::exchange(other.temp_, std::string())) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temp_ = std::exchange(other.temp_, std::string());
    }
    return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

Result<void> StagedFile::commit() {
    if (temp_.empty()) return Error{"Nothing staged for " + target_};
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        discard();
        return Error{"Couldn't replace " + target_ + ": " + errno_text(err), err};
    }
    temp_.clear();
    return ok();
}

Result<void> replace_file_atomically(std::string target, std::string_view bytes) {
    auto staged = StagedFile::write(std::move(target), bytes);
    if (!staged) return staged.error();
    return staged->commit();
}

}  // namespace vx
