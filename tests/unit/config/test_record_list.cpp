#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/listxml_reader.h"
#include "config/mame_document.h"
#include "support/proc_status.h"

namespace vx {
namespace {

const std::string long_description = "WebTV Network Box (Sony INT-W100), a description of length";

// Three machines with texts longer than fit in a value, and lists.
std::string three_machines()
{
    std::string body = "<mame build=\"0.251 (a build text longer than fifteen bytes)\">\n";
    for (const char* name : {"wtv1sony_with_a_long_name", "wtv1phil_with_a_long_name", "wtv2"}) {
        body += "<machine name=\"" + std::string(name) + "\"><description>" + long_description +
            "</description><rom name=\"bootrom_with_a_long_name.o\" region=\"bootrom\"/>"
            "<rom name=\"ds2401.bin\" region=\"serial_id_region_name\"/>"
            "<device_ref name=\"a_device_with_a_long_name\"/></machine>\n";
    }
    return body + "</mame>\n";
}

std::unique_ptr<MAMEDocument> read_three()
{
    auto doc = read_listxml(three_machines());
    if (!doc) throw std::runtime_error("the list did not read");
    return std::make_unique<MAMEDocument>(std::move(*doc));
}

// This process's address space (VmSize) in MB: a document read from MAME reserves some for its
// records.
double address_space_mb() { return test::status_mb("VmSize"); }

void expect_sony(const MAMEMachineNode& m)
{
    EXPECT_EQ(m.name, "wtv1sony_with_a_long_name");
    EXPECT_EQ(m.description, long_description);
    ASSERT_TRUE(m.rom);
    ASSERT_EQ(m.rom->size(), 2u);
    EXPECT_EQ(m.rom->front().name, "bootrom_with_a_long_name.o");
    EXPECT_EQ(m.rom->back().region, "serial_id_region_name");
    ASSERT_TRUE(m.device_ref);
    EXPECT_EQ(m.device_ref->front().name, "a_device_with_a_long_name");
}

TEST(DocumentRecords, CopiesAndMovesOutOfADocumentOutliveIt)
{
    // Whatever is taken out of a document by copy or move reads the same once the document is
    // gone (its records' memory is then unmapped, so a value still pointing into it would not).
    auto doc = read_three();
    const MAMEDocument copy = *doc;
    const MAMEMachineNode machine_copy = doc->machine->front();
    const RecordList<MAMEMachineROMNode> roms_copy = *doc->machine->front().rom;
    MAMEMachineNode assigned;
    assigned = doc->machine->front();
    doc.reset();
    ASSERT_TRUE(copy.machine);
    EXPECT_EQ(copy.build, "0.251 (a build text longer than fifteen bytes)");
    expect_sony(copy.machine->front());
    expect_sony(machine_copy);
    expect_sony(assigned);
    EXPECT_EQ(roms_copy.front().name, "bootrom_with_a_long_name.o");

    // A text moved out keeps nothing of the document alive, and must not need it.
    doc = read_three();
    OptionalText description = std::move(doc->machine->at(1).description);
    doc.reset();
    EXPECT_EQ(description, long_description);

    doc = read_three();
    MAMEMachineNode moved = std::move(doc->machine->front());
    RecordList<MAMEMachineROMNode> roms = std::move(*doc->machine->at(1).rom);
    MAMEMachineNode swapped;
    std::swap(swapped, doc->machine->at(2));
    MAMEDocument whole = std::move(*doc);
    doc.reset();
    expect_sony(moved);
    EXPECT_EQ(roms.front().name, "bootrom_with_a_long_name.o");
    EXPECT_EQ(swapped.name, "wtv2");
    EXPECT_EQ(swapped.rom->back().region, "serial_id_region_name");
    ASSERT_EQ(whole.machine->size(), 3u);
    EXPECT_FALSE(whole.machine->front().name);  // moved from
    EXPECT_EQ(whole.machine->at(1).name, "wtv1phil_with_a_long_name");
}

TEST(DocumentRecords, ListsGrownOrChangedLeaveTheArena)
{
    auto doc = read_three();
    const MAMEMachineNode extra = doc->machine->back();
    doc->machine->push_back(extra);
    // An element of the list itself, pushed onto it while it moves out of the arena.
    doc->machine->front().rom->push_back(doc->machine->front().rom->front());
    doc->machine->at(1).rom = std::vector<MAMEMachineROMNode>(1);
    doc->machine->at(1).rom->front().name = "a name that is rather long too";
    MAMEDocument kept = std::move(*doc);
    doc.reset();
    ASSERT_TRUE(kept.machine);
    ASSERT_EQ(kept.machine->size(), 4u);
    EXPECT_EQ(kept.machine->back(), extra);
    ASSERT_EQ(kept.machine->front().rom->size(), 3u);
    EXPECT_EQ(kept.machine->front().rom->back().name, "bootrom_with_a_long_name.o");
    EXPECT_EQ(kept.machine->at(1).rom->front().name, "a name that is rather long too");
    EXPECT_EQ(kept.machine->at(1).description, long_description);
}

TEST(DocumentRecords, TheirMemoryGoesWithTheLastListThatKeepsIt)
{
    // The reservations of a document's records are given back when nothing lies in them any
    // more: not while a list moved out still does, and at once when a reading fails. A small
    // list reserves little, so a fourth machine's 400,000 ROM entries (35 MB as records) make
    // it show.
    std::string list = three_machines();
    std::string roms = "<machine name=\"many\">";
    for (int i = 0; i < 400000; ++i) roms += "<rom name=\"r\"/>";
    list.insert(list.rfind("</mame>"), roms + "</machine>\n");
    const double before = address_space_mb();
    auto doc = std::make_unique<MAMEDocument>(*read_listxml(list));
    EXPECT_GT(address_space_mb() - before, 32.0);
    RecordList<MAMEMachineROMNode> kept = std::move(*doc->machine->back().rom);
    doc.reset();
    EXPECT_GT(address_space_mb() - before, 32.0);
    ASSERT_EQ(kept.size(), 400000u);
    EXPECT_EQ(kept.back().name, "r");
    kept = RecordList<MAMEMachineROMNode>();
    EXPECT_LT(address_space_mb() - before, 16.0);

    ListxmlReader reader;
    reader.feed(list.substr(0, list.size() - 20));
    EXPECT_GT(address_space_mb() - before, 32.0);
    reader.feed("<rom name=\"a\"</machine>");
    EXPECT_TRUE(reader.failed());
    EXPECT_LT(address_space_mb() - before, 16.0);
}

TEST(RecordList, IsAListOfItsOwnToo)
{
    RecordList<MAMEMachineDeviceNode> list = {{"a"}, {"b"}};
    for (int i = 0; i < 20; ++i) list.push_back(list.front());  // grows while naming itself
    EXPECT_EQ(list.size(), 22u);
    EXPECT_EQ(list.back().name, "a");
    EXPECT_THROW((void)list.at(22), std::out_of_range);
    const std::vector<MAMEMachineDeviceNode> plain(list.begin(), list.end());
    EXPECT_EQ(RecordList<MAMEMachineDeviceNode>(plain), list);
    EXPECT_EQ(list, plain);
    RecordList<MAMEMachineDeviceNode> moved = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(moved.size(), 22u);
}

}  // namespace
}  // namespace vx
