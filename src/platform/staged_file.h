#pragma once

#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/result.h"

namespace vx {

// New contents for a file, written whole under the temporary name <file>.tmp in the file's
// folder; commit() renames it over the file, so a reader sees the old file or the new one.
// Dropped before commit(), the temporary file is removed.
//
// The temporary file is locked from its creation until it is renamed or removed, so two writers
// of the same file (threads or processes) take turns, and a writer that was killed leaves at
// most that one file, which the next writer removes.
//
// Apart from that it behaves as writing the file in place would: a target that cannot be
// opened for writing (made read-only by its user, a folder of that name, ...) is an error and
// stays as it is; an existing file keeps its permission bits; a symbolic link is written
// through, not replaced by a file. A new file gets 0666 narrowed by the file-creation mask.
// Errors carry the errno behind them as their code.
class StagedFile {
public:
    // With `sync`, the data reach the disk before write() returns, so that a commit after a
    // power cut cannot leave an empty file behind.
    static Result<StagedFile> write(std::string target, std::string_view bytes,
                                    bool sync = false);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    Result<void> commit();

    // Where the file goes (a symbolic link's target, resolved), and its temporary name.
    const std::string& target() const { return target_; }
    const std::string& temp_path() const { return temp_; }

private:
    StagedFile(std::string target, std::string temp, UniqueFd file)
        : target_(std::move(target)), temp_(std::move(temp)), file_(std::move(file)) {}
    void discard();

    std::string target_;
    std::string temp_;  // empty once committed or discarded
    UniqueFd file_;     // the temporary file, holding its lock
};

// Stages and commits at once.
Result<void> replace_file_atomically(std::string target, std::string_view bytes);

}  // namespace vx
