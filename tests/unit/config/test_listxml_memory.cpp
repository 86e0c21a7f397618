#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/listxml_reader.h"
#include "config/mame_document.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/proc_status.h"
#include "support/temp_dir.h"

// What a reading of the machine list costs in address space: in proportion to the list, so that
// an address-space limit (`ulimit -v`) refuses only a list that does not fit, and readings that
// run at the same time do not add up to gigabytes.

namespace vx {
namespace {

const std::string fixture = std::string(VX_FIXTURES_DIR) + "/listxml/wtv_list.xml";

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t machines(const std::optional<MAMEDocument>& doc)
{
    return doc && doc->machine ? doc->machine->size() : 0;
}

// A sanitizer's shadow memory alone is far beyond any such limit.
bool address_space_limits_apply() { return test::status_mb("VmSize") < 512; }

// Runs `body` in a child whose address space is limited to `bytes` in all, as `ulimit -v` does.
test::ChildOutcome under_limit(rlim_t bytes, const std::function<bool()>& body,
                               unsigned time_limit = 60)
{
    return test::run_in_child(
        [&] {
            const rlimit limit{bytes, bytes};
            return ::setrlimit(RLIMIT_AS, &limit) == 0 && body();
        },
        {.time_limit = time_limit});
}

// `ulimit -v 1000000`, in bytes.
constexpr rlim_t ulimit_v_1000000 = rlim_t{1'000'000} * 1024;

TEST(ListxmlMemory, ASmallListIsReadUnderAnAddressSpaceLimit)
{
    if (!address_space_limits_apply()) GTEST_SKIP() << "the address space is already that large";
    const std::string text = file_text(fixture);
    ASSERT_FALSE(text.empty());
    test::TempDir temp;
    const std::string mame = temp.path() / "mame";
    std::ofstream(mame) << "#!/bin/sh\ncat '" << fixture << "'\n";
    ::chmod(mame.c_str(), 0755);

    const auto outcome = under_limit(ulimit_v_1000000, [&] {
        // Read at once, several readings at the same time (a reload beside a box write), and
        // the whole query as the launcher runs it.
        if (machines(read_listxml(text)) != 2) return false;
        std::vector<std::unique_ptr<ListxmlReader>> readers;
        for (int i = 0; i < 8; ++i) {
            readers.push_back(std::make_unique<ListxmlReader>());
            readers.back()->feed(std::string_view(text).substr(0, text.size() - 10));
        }
        for (auto& reader : readers) {
            reader->feed(std::string_view(text).substr(text.size() - 10));
            if (machines(reader->finish()) != 2) return false;
        }
        ProcessSpawner spawner;
        const MAMEDocument queried = query_mame_document(mame, spawner);
        return queried.machine && queried.machine->size() == 2;
    });
    EXPECT_TRUE(outcome.ok()) << outcome.describe();
}

TEST(ListxmlMemory, ReadingsAtOnceReserveInProportionToTheirLists)
{
    // Eight readings of a small list, all unfinished at once: each reserves a few MiB.
    const std::string text = file_text(fixture);
    const double before = test::status_mb("VmSize");
    std::vector<std::unique_ptr<ListxmlReader>> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::make_unique<ListxmlReader>());
        readers.back()->feed(std::string_view(text).substr(0, text.size() - 10));
    }
    const double grown = test::status_mb("VmSize") - before;
    EXPECT_LT(grown, 8 * 8.0) << "MB of address space for eight readings of " << text.size()
                              << " bytes";
    for (auto& reader : readers) {
        reader->feed(std::string_view(text).substr(text.size() - 10));
        EXPECT_EQ(machines(reader->finish()), 2u);
    }
}

TEST(ListxmlMemory, AnEndlessListingUnderALimitIsEndedAtABound)
{
    // Under the limit a listing that never ends is still ended: its records reach the bound on
    // what a reading holds, or the limit, and MAME is ended, not read for ever.
    if (!address_space_limits_apply()) GTEST_SKIP() << "the address space is already that large";
    const auto outcome = under_limit(
        ulimit_v_1000000,
        [] {
            ProcessSpawner spawner;
            const MAMEDocument doc = query_mame_document(
                std::string(VX_FIXTURES_DIR) + "/fake_mame_endless_roms.sh", spawner);
            return doc == MAMEDocument::empty() && spawner.children() == 0;
        },
        90);
    EXPECT_TRUE(outcome.ok()) << outcome.describe();
}

TEST(ListxmlMemory, AHugeDescriptionIsRefusedWithinWhatTheReadingMayHold)
{
    // One description that grows without end. What the reading holds while it grows, the old
    // and the new memory of the text included, stays within the bound; a limit a little above
    // the bound is then never reached first, so the reading ends refused instead of dying for
    // want of memory.
    if (!address_space_limits_apply()) GTEST_SKIP() << "the address space is already that large";
    const rlim_t limit = static_cast<rlim_t>(test::status_mb("VmSize") * 1024 * 1024) +
        listxml_memory_bound + (rlim_t{128} << 20);
    const auto outcome = under_limit(limit, [] {
        ListxmlReader reader;
        reader.feed("<mame><machine name=\"a\"><description>");
        const std::string piece(64 * 1024, 'x');
        for (std::uint64_t fed = 0; !reader.failed() && fed < (std::uint64_t{800} << 20);
             fed += piece.size()) {
            reader.feed(piece);
        }
        return reader.failed() && reader.past_bound();
    });
    EXPECT_TRUE(outcome.ok()) << outcome.describe();
}

}  // namespace
}  // namespace vx
