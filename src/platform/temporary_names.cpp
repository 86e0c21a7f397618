#include "platform/temporary_names.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace vx {

namespace {

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the regular file that lstat saw at `name`, if it is still there.
std::optional<UniqueFd> open_as_seen(const std::string& name, const struct stat& seen)
{
    auto file = open_file(name, kOpenTemporary);
    if (!file) return std::nullopt;
    struct stat st {};
    if (::fstat(file->get(), &st) != 0 || !same_file(st, seen) || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::move(file).value();
}

// Whether `held` is still the file at `name`: whoever held its lock before may have renamed or
// removed it meanwhile.
bool still_named(const UniqueFd& held, const std::string& name)
{
    struct stat a {
    }, b{};
    return ::fstat(held.get(), &a) == 0 && ::lstat(name.c_str(), &b) == 0 && same_file(a, b);
}

struct TakenName {
    UniqueFd file;               // created afresh and locked; invalid when the name is not for us
    std::optional<Error> error;  // a failure that no other name would mend
};

// Takes the temporary name `name`: creates the file afresh and locks it. A file that a writer at
// work holds is waited for until `until`; one left by a writer that was killed is removed first.
// Anything else there is not ours, nor is a file whose lock stays taken past the wait (another
// user's program may hold it for good): the name is given up, and nothing of it is touched.
TakenName take(const std::string& name, Deadline until, mode_t mode)
{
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

}  // namespace

std::string temporary_name(const std::string& target, int index)
{
    std::string name = target + ".vexillo-tmp";
    if (index > 0) name += std::to_string(index);
    return name;
}

bool could_be_a_leftover(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

void remove_leftovers_after(const std::string& target, int index)
{
    for (int later = index + 1; later < kTemporaryNames; ++later) {
        const std::string name = temporary_name(target, later);
        struct stat seen {};
        if (::lstat(name.c_str(), &seen) != 0 || !could_be_a_leftover(seen)) continue;
        auto file = open_as_seen(name, seen);
        if (file && ::flock(file->get(), LOCK_EX | LOCK_NB) == 0 && still_named(*file, name))
            ::unlink(name.c_str());
    }
}

Result<Temporary> open_temporary(const std::string& target, Deadline until, mode_t mode)
{
    for (int index = 0; index < kTemporaryNames; ++index) {
        std::string name = temporary_name(target, index);
        TakenName taken = take(name, until, mode);
        if (taken.error) return *taken.error;
        if (taken.file.valid()) {
            remove_leftovers_after(target, index);
            return Temporary{std::move(name), std::move(taken.file), index};
        }
    }
    return Error{"every temporary name is taken", EEXIST};
}

}  // namespace vx
