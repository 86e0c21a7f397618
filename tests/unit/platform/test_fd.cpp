/*
 * Tests the descriptor helpers on real files and pipes: whole and partial reads, writes many times
 * larger than a pipe holds, error codes, descriptor ownership and reads that can be cancelled.
 * Each test wraps the descriptors it opens in UniqueFd, so they close when the test ends. Results
 * are checked through their ok state, their value, and the error's code and message. The pipe
 * tests run a second thread, a reader or a canceller, and join it before the strings and
 * descriptors it shares go out of scope.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/fd.h"
#include "support/temp_dir.h"

namespace vx {
namespace {

// A text of `n` bytes that shows where a piece went missing or was doubled.
std::string numbered_text(std::size_t n)
{
    std::string text;
    // Appends "0,", "1,", ... until there are at least n bytes, then cuts the surplus: n = 5
    // builds "0,1,2," and keeps "0,1,2".
    for (std::size_t i = 0; text.size() < n; ++i) text += std::to_string(i) + ",";
    text.resize(n);
    return text;
}

TEST(Fd, ReadsAWholeFileLargerThanOneBufferAndStopsAtItsEnd)
{
    test::TempDir dir;
    const std::string path = dir.file("data");
    const std::string text = numbered_text(100000);
    std::ofstream(path, std::ios::binary) << text;

    auto file = open_file(path, O_RDONLY);
    ASSERT_TRUE(file);
    auto all = read_to_end(file->get());
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, text);

    auto again = open_file(path, O_RDONLY);
    ASSERT_TRUE(again);
    std::string head(10, '\0');
    // A file read of 10 bytes returns all 10 at once; value() would throw on an error.
    ASSERT_EQ(read_some(again->get(), head.data(), head.size()).value(), 10u);
    EXPECT_EQ(head, text.substr(0, 10));
    // A full read asks again after short reads, and stops at the end of the file.
    std::string rest(200000, '\0');
    auto got = read_full(again->get(), rest.data(), rest.size());
    ASSERT_TRUE(got);
    // The 200000-byte buffer is larger than the 99990 bytes left, so end of file ends the read
    // early and returns the count rather than an error.
    EXPECT_EQ(*got, text.size() - 10);
    EXPECT_EQ(rest.substr(0, *got), text.substr(10));
}

TEST(Fd, WritesEverythingThroughAPipeThatTakesLittleAtATime)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    const std::string text = numbered_text(1 << 20);  // many times a pipe's capacity
    std::string received;
    // The reader must drain the pipe while write_all runs, or the writer blocks once the pipe is
    // full.
    std::thread reader([&] {
        auto all = read_to_end(read_end.get());
        if (all) received = *all;
    });
    const bool written = write_all(write_end.get(), text).ok();
    // Closing the write end gives the reader end of file; without it read_to_end would wait
    // forever and join would hang.
    write_end.reset();
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), text.size());
    EXPECT_EQ(received, text);
}

TEST(Fd, ErrorsCarryTheSystemsCodeAndTheOwnerClosesItsDescriptor)
{
    test::TempDir dir;
    auto missing = open_file(dir.file("missing"), O_RDONLY);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(missing.error().message.empty());

    int fd = -1;
    {
        auto file = open_file(dir.file("made"), O_WRONLY | O_CREAT);
        ASSERT_TRUE(file);
        fd = file->get();
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "not inherited by programs we start";
        // Moving the value out of the result hands the descriptor to `moved`, which closes it once
        // at the end of this scope.
        UniqueFd moved = std::move(file).value();
        EXPECT_EQ(moved.get(), fd);
    }
    // The descriptor is closed now, so fcntl fails and sets EBADF.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    char byte;
    auto bad = read_some(fd, &byte, 1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, EBADF);
}

TEST(Fd, ACancelledReadEndsAtOnceEvenWhileItWaitsAndWithDataAtHand)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    ReadCancel cancel;
    ASSERT_GE(cancel.fd(), 0);
    char buffer[16];
    ASSERT_TRUE(write_all(write_end.get(), "ab").ok());
    // Data is already waiting, so this read returns "ab" without blocking.
    auto got = read_some_until(read_end.get(), buffer, sizeof buffer, cancel);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::string(buffer, *got), "ab");

    // Nothing comes and the writer stays: only the cancel ends the wait, from another thread.
    std::thread canceller([&] {
        // The delay lets the cancel arrive while the read is blocked with nothing to read.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel.cancel();
    });
    got = read_some_until(read_end.get(), buffer, sizeof buffer, cancel);
    canceller.join();
    ASSERT_TRUE(got.ok());
    // A cancelled read reports 0 bytes, as end of file does.
    EXPECT_EQ(*got, 0u);
    // Cancelled stays cancelled, for every reader, even with data waiting.
    ASSERT_TRUE(write_all(write_end.get(), "cd").ok());
    // "cd" is waiting in the pipe, yet the cancel still wins and 0 bytes come back.
    got = read_some_until(read_end.get(), buffer, sizeof buffer, cancel);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, 0u);
}

}  // namespace
}  // namespace vx
