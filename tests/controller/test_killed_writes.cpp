// Writes killed at any moment: the configuration, an SSID, a BootROM and a flash pair, saved
// over and over by the real save and install code in a child process that is killed at random
// moments. After each kill, what the launcher next reads is the old file or the new one, whole:
// in a plain folder, through symbolic links, through hard links, in a folder that the writing
// user may not write, and on a full file system. Only an image written in place may be cut in
// the middle (new bytes, then old ones): a BootROM through a hard link, and a BootROM or a flash
// pair in a folder that the writing user may not write. A flash pair is never mixed elsewhere.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/config.h"
#include "launch/rom_install.h"
#include "launch/ssid_text.h"
#include "launch/verification.h"
#include "platform/staged_file.h"
#include "support/child_process.h"
#include "support/killed_writers.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"
#include "unit/wtv/wtv_test_util.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

enum class Kind { configuration, ssid, bootrom, flash_pair };
enum class Place { folder, symbolic_links, hard_links, read_only_folder, full_file_system };

constexpr std::uint32_t kFlash = 0x200000;

// What the kills of one case left, over all of them; plain data, so that a child can hand it
// over through a pipe.
struct Tally {
    int kills = 0;
    int bad = 0;        // neither old nor new: an empty or short file, a mixed pair, the defaults
    int torn = 0;       // an image written in place, cut in the middle: new bytes, then old ones
    int finished = 0;   // kills that left a flash pair's record, for the launcher to finish
    int most_own = 0;   // the most files of the launcher's own beside one target after a kill
    int own_after = 0;  // those left once a last write has run and the launcher has read
    bool last_whole = false;  // that last write gave the file it wrote (or, failing on a full
                              // file system, left the one before)
    char first_bad[200] = {};
};

void require(bool ok, const std::string& what)
{
    if (!ok) throw std::runtime_error(what);
}

Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `now` is `a` up to some point and `b` after it (either may be empty): a write of `a` in place
// over `b`, cut short.
bool cut_over(const Bytes& now, const Bytes& a, const Bytes& b)
{
    if (now.size() != a.size() || now.size() != b.size()) return false;
    const auto differs = std::mismatch(now.begin(), now.end(), a.begin());
    return std::equal(differs.first, now.end(), b.begin() + (differs.first - now.begin()));
}

// One case: the files of `kind` laid out as `place` under `root`, holding contents 0 ("old")
// at first; write(i) saves contents i the way the launcher does.
class Case {
public:
    Case(Kind kind, Place place, const fs::path& root, const fs::path& sources)
        : kind_(kind), place_(place), root_(root)
    {
        ::chmod(root.c_str(), 0755);
        exe_ = ExeLocation{root / "bin" / "vexillo"};
        const fs::path mame = root / "mame";
        switch (kind) {
        case Kind::configuration: {
            for (int i = 0; i < 2; ++i) {
                configs_[i] = PersistentConfig::defaults();
                configs_[i].paths.mame_path = "/opt/mame/webtv1";
                // A longer file, then a shorter one: an in-place write must cut the rest off.
                configs_[i].mame_options.custom_options = std::string(i ? 40 : 2000, i ? 'b' : 'a');
                auto text = persistent_config_to_toml(configs_[i]);
                require(text.ok() && text->size() < 4096, "a configuration text of one page");
                contents_[i] = {as_bytes(*text)};
            }
            files_ = {exe_.config_file()};
            break;
        }
        case Kind::ssid:
            for (int i = 0; i < 2; ++i) {
                const auto bytes =
                    ssid_file_bytes(i ? 0x7112345610b00265ull : 0x01aabbccddeeff4cull);
                contents_[i] = {Bytes(bytes.begin(), bytes.end())};
            }
            files_ = {(mame / "roms/wtv1sony/ds2401.bin").string()};
            break;
        case Kind::bootrom:
        case Kind::flash_pair: {
            const bool pair = kind == Kind::flash_pair;
            const auto target = pair
                ? bootrom_install_target(mame.string(), "wtv1dev", {}, "")
                : bootrom_install_target(mame.string(), "wtv1sony", {"bootrom.o"}, "bootrom.o");
            require(target.has_value(), "an install target");
            target_ = *target;
            for (int i = 0; i < 2; ++i) {
                const Bytes image = test::build_image(
                    test::ImageLayout{.size = kFlash, .seed = static_cast<std::uint32_t>(i + 1)});
                sources_[i] = (sources / ("image" + std::to_string(i) + ".o")).string();
                test::write_bytes(sources_[i], image);
                ::chmod(sources_[i].c_str(), 0644);
                if (pair) {
                    auto [half0, half1] = test::split_halves(image);
                    contents_[i] = {half0, half1};
                } else {
                    contents_[i] = {image};
                }
            }
            files_ = BuildIO::file_paths(target_.path, target_.layout);
            break;
        }
        }
        for (std::size_t f = 0; f < files_.size(); ++f) lay_out(f);
        if (place == Place::read_only_folder) {
            for (const auto& file : files_) ::chmod(fs::path(file).parent_path().c_str(), 0555);
        }
    }

    void write(int which) const
    {
        switch (kind_) {
        case Kind::configuration:
            (void)LauncherConfig::save_persistent_config(configs_[which], exe_);
            break;
        case Kind::ssid: {
            const Bytes& bytes = contents_[which][0];
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            (void)replace_file(files_[0], text);
            break;
        }
        case Kind::bootrom:
        case Kind::flash_pair:
            (void)install_build_image(sources_[which], target_, ChecksumPatch::none);
            break;
        }
    }

    enum class Seen { whole, torn, bad };

    // Reads as the launcher does (a flash pair through the box check that a load runs), then
    // the files' bytes.
    Seen look(std::string& why, int* which = nullptr) const
    {
        if (kind_ == Kind::flash_pair) {
            VerifiableBuildItem item;
            const std::uint32_t base[] = {kBootROMBaseAddress};
            check_flash_pair(item, target_.path, base);
        }
        std::vector<Bytes> now;
        for (const auto& file : files_) now.push_back(test::read_bytes(file));
        for (int i = 0; i < 2; ++i) {
            if (now == contents_[i]) {
                if (which) *which = i;
                return Seen::whole;
            }
        }
        if (kind_ == Kind::configuration) {
            const PersistentConfig got = read_persistent_config(files_[0]);
            if (got == configs_[0] || got == configs_[1]) return Seen::whole;
            why =
                "the configuration reads as neither (" + std::to_string(now[0].size()) + " bytes)";
            return Seen::bad;
        }
        if (kind_ == Kind::ssid) {
            why = "an SSID file of " + std::to_string(now[0].size()) + " bytes, neither";
            return Seen::bad;
        }
        // An image: each file whole or cut over the other, at its full length.
        for (std::size_t f = 0; f < now.size(); ++f) {
            const bool any = now[f] == contents_[0][f] || now[f] == contents_[1][f] ||
                cut_over(now[f], contents_[0][f], contents_[1][f]) ||
                cut_over(now[f], contents_[1][f], contents_[0][f]);
            if (!any) {
                why = fs::path(files_[f]).filename().string() + ": " +
                    std::to_string(now[f].size()) + " bytes, neither whole nor cut";
                return Seen::bad;
            }
        }
        why = now.size() == 2 ? "a flash pair cut in the middle or of two images"
                              : "an image cut in the middle";
        return Seen::torn;
    }

    // The files of the launcher's own (named <file>.vexillo-tmp...), counted by <file>.
    std::map<std::string, int> own_files() const
    {
        std::map<std::string, int> by_name;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().string();
            const auto at = name.find(".vexillo-tmp");
            if (at != std::string::npos) ++by_name[name.substr(0, at)];
        }
        return by_name;
    }

    // Whether a flash pair's replacement left its record written (what it says is not read).
    bool record_stands() const
    {
        if (kind_ != Kind::flash_pair) return false;
        for (int i = 0; i < 8; ++i) {
            std::string name = temporary_name(target_.path);
            if (i > 0) name += std::to_string(i);
            struct stat st {};
            if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
                return true;
        }
        return false;
    }

    // Files of an image written in place may be cut: in a folder the writer may not write,
    // where nothing can be kept beside them, and a single image through a hard link.
    bool may_tear() const
    {
        if (kind_ != Kind::bootrom && kind_ != Kind::flash_pair) return false;
        return place_ == Place::read_only_folder ||
            (place_ == Place::hard_links && kind_ == Kind::bootrom);
    }

private:
    // Puts contents 0 at file `f` as `place` has it.
    void lay_out(std::size_t f)
    {
        const fs::path file = files_[f];
        fs::create_directories(file.parent_path());
        const Bytes& bytes = contents_[0][f];
        switch (place_) {
        case Place::folder:
        case Place::full_file_system:
            test::write_bytes(file, bytes);
            break;
        case Place::symbolic_links:
        case Place::hard_links: {
            // The other name in a folder of its own: the file a link here points to, or a
            // second name of the file here.
            const fs::path other = root_ / "elsewhere" / std::to_string(f) / file.filename();
            fs::create_directories(other.parent_path());
            if (place_ == Place::symbolic_links) {
                test::write_bytes(other, bytes);
                fs::create_symlink(other, file);
            } else {
                test::write_bytes(file, bytes);
                fs::create_hard_link(file, other);
            }
            break;
        }
        case Place::read_only_folder:
            test::write_bytes(file, bytes);
            ::chmod(file.c_str(), 0666);
            break;
        }
        require(test::read_bytes(file) == bytes, "the old file in place");
    }

    Kind kind_;
    Place place_;
    fs::path root_;
    ExeLocation exe_;
    PersistentConfig configs_[2];
    std::string sources_[2];
    InstallTarget target_;
    std::vector<std::string> files_;
    std::vector<Bytes> contents_[2];
};

// Runs `body` in a child as the writer's user; whether it passed.
bool in_writer(const std::function<bool()>& body, bool as_nobody)
{
    return test::run_in_child(body, {.as_nobody = as_nobody, .time_limit = 60}).ok();
}

// The median time of one write (in a child, as the restarted writers run it).
std::chrono::microseconds write_time(const Case& c, bool as_nobody)
{
    std::vector<std::chrono::microseconds> times;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        (void)in_writer(
            [&] {
                c.write(i % 2);
                return true;
            },
            as_nobody);
        times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

constexpr int kKills = 150;
// Fewer say too little of a case.
constexpr int kLeastKills = 40;

Tally run_case(Kind kind, Place place, const fs::path& root, const fs::path& sources)
{
    Tally tally;
    auto note_bad = [&](const std::string& why) {
        if (tally.bad++ == 0)
            std::snprintf(tally.first_bad, sizeof tally.first_bad, "%s", why.c_str());
    };
    try {
        const bool as_nobody = place == Place::read_only_folder;
        Case c(kind, place, root / "case", sources);
        if (place == Place::full_file_system) {
            // Room for the configuration and the SSID, for one flash half but not two, and for
            // no whole BootROM.
            const bool image = kind == Kind::bootrom || kind == Kind::flash_pair;
            require(test::fill_file_system(root.string(), image ? kFlash * 3 / 4 : 64 << 10),
                    "a full file system");
        }
        const auto once = write_time(c, as_nobody);
        // Kills fall anywhere in the first write after a start, or in the one after it.
        const int most_us = static_cast<int>(std::clamp<long>(once.count() * 2, 2000, 400000));
        test::KilledWriters writers({[&] {
                                        c.write(1);
                                        c.write(0);
                                    }},
                                    as_nobody);
        require(writers.started(), "a writer");
        const unsigned seed =
            20240531u + static_cast<unsigned>(kind) * 7 + static_cast<unsigned>(place);
        tally.kills = writers.kill_by_turns(
            kKills, seed, most_us,
            [&] {
                for (const auto& [name, count] : c.own_files())
                    tally.most_own = std::max(tally.most_own, count);
                if (c.record_stands()) ++tally.finished;
                std::string why;
                switch (c.look(why)) {
                case Case::Seen::whole:
                    break;
                case Case::Seen::torn:
                    if (c.may_tear()) {
                        ++tally.torn;
                        break;
                    }
                    [[fallthrough]];
                case Case::Seen::bad:
                    note_bad(why);
                    break;
                }
            },
            std::chrono::seconds(30), kLeastKills);
        writers.stop();
        // The next write, then the launcher's next read: the new file, and nothing beside it.
        if (in_writer(
                [&] {
                    c.write(1);
                    return true;
                },
                as_nobody)) {
            std::string why;
            int which = -1;
            tally.last_whole = c.look(why, &which) == Case::Seen::whole &&
                (which == 1 || place == Place::full_file_system);
        }
        for (const auto& [name, count] : c.own_files()) tally.own_after += count;
    } catch (const std::exception& e) {
        note_bad(std::string("setting up: ") + e.what());
    }
    return tally;
}

struct Params {
    Kind kind;
    Place place;
};

std::string name_of(const ::testing::TestParamInfo<Params>& info)
{
    static const char* const kinds[] = {"Configuration", "SSID", "BootROM", "FlashPair"};
    static const char* const places[] = {"InAFolder", "ThroughSymbolicLinks", "ThroughHardLinks",
                                         "InAReadOnlyFolder", "OnAFullFileSystem"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) +
        places[static_cast<int>(info.param.place)];
}

class KilledWrites : public ::testing::TestWithParam<Params> {};

TEST_P(KilledWrites, LeaveTheOldFileOrTheNewOne)
{
    const auto [kind, place] = GetParam();
    test::TempDir root, sources;
    ::chmod(root.path().c_str(), 0755);
    ::chmod(sources.path().c_str(), 0755);
    Tally tally;
    if (place == Place::read_only_folder) {
        const auto probe = test::run_in_child([] { return true; }, {.as_nobody = true});
        if (probe.kind == test::ChildOutcome::cannot_drop_root)
            GTEST_SKIP() << "cannot drop root privileges here";
    }
    if (place == Place::full_file_system) {
        // In a child with a small file system of its own; the tally comes back through a pipe.
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const fs::path mount = root.path() / "fs";
        fs::create_directory(mount);
        const auto outcome = test::run_in_child(
            [&] {
                ::close(channel[0]);
                if (!test::mount_small_file_system(mount.string(), 4 * kFlash))
                    ::_exit(test::kChildUnsupported);
                const Tally got = run_case(kind, place, mount, sources.path());
                return ::write(channel[1], &got, sizeof got) == static_cast<ssize_t>(sizeof got);
            },
            {.time_limit = 120});
        ::close(channel[1]);
        const bool received =
            ::read(channel[0], &tally, sizeof tally) == static_cast<ssize_t>(sizeof tally);
        ::close(channel[0]);
        if (outcome.kind == test::ChildOutcome::unsupported)
            GTEST_SKIP() << "no mount namespace of its own here, for a small file system";
        ASSERT_TRUE(outcome.ok() && received) << outcome.describe();
    } else {
        tally = run_case(kind, place, root.path(), sources.path());
    }
    EXPECT_GE(tally.kills, kLeastKills) << "kills made in the time given";
    EXPECT_EQ(tally.bad, 0) << "of " << tally.kills << " kills; the first: " << tally.first_bad;
    EXPECT_LE(tally.most_own, 1) << "files of the launcher's own beside one target";
    EXPECT_TRUE(tally.last_whole) << "the next write and read give the new file";
    EXPECT_EQ(tally.own_after, 0) << "files of the launcher's own left after the next write";
    std::printf("%d kills, %d with an image cut in the middle, %d with a pair to finish\n",
                tally.kills, tally.torn, tally.finished);
}

std::vector<Params> all_cases()
{
    std::vector<Params> cases;
    for (const Kind kind : {Kind::configuration, Kind::ssid, Kind::bootrom, Kind::flash_pair})
        for (const Place place : {Place::folder, Place::symbolic_links, Place::hard_links,
                                  Place::read_only_folder, Place::full_file_system})
            cases.push_back({kind, place});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFileAndPlace, KilledWrites, ::testing::ValuesIn(all_cases()),
                         name_of);

}  // namespace
}  // namespace vx
