/*
 * Checks SSIDInfo, which decodes an 8-byte SSID held as a 64-bit value with file byte 0 in the
 * least significant byte. Per the cases, byte 0 is the box type, bytes 1-3 the box id, and the
 * high nibble of byte 4 with the low nibble of byte 5 the manufacture code. The remaining nibbles
 * and byte 6 are kept as reserved fields, and byte 7 is the stored CRC. make parses a raw value
 * and generate builds one with a correct CRC. The box type and manufacture tables map codes to
 * names, items and lists.
 */
#include "wtv/ssid.h"

#include <array>
#include <set>

#include <gtest/gtest.h>

namespace vx {
namespace {

// The SSID as held in memory: file byte 0 in the least significant byte.
std::uint64_t raw_of(std::array<std::uint8_t, 8> b)
{
    std::uint64_t raw = 0;
    // Going from byte 7 down and shifting left puts b[0] lowest: 71 12 34 56 10 B0 02 65 becomes
    // 0x6502B01056341271.
    for (int i = 7; i >= 0; --i) raw = (raw << 8) | b[i];
    return raw;
}

std::uint8_t byte_at(std::uint64_t raw, int index)
{
    // The inverse of raw_of for a single byte: index 0 is the least significant byte.
    return static_cast<std::uint8_t>(raw >> (8 * index));
}

TEST(SSIDInfo, ParsesEveryField)
{
    const SSIDInfo info = SSIDInfo::make(raw_of({0x71, 0x12, 0x34, 0x56, 0x10, 0xB0, 0x02, 0x65}));
    // hex_string lists the bytes in file order in lower case, not the digits of the raw integer.
    EXPECT_EQ(info.hex_string, "7112345610b00265");
    EXPECT_EQ(info.raw, 0x6502B01056341271ULL);
    EXPECT_EQ(info.box_type, SSIDBoxType(0x71));
    EXPECT_EQ(SSIDBoxType::to_string(info.box_type), "MAME");
    // The box id is bytes 1-3 read big-endian: 0x123456 = 1193046.
    EXPECT_EQ(info.box_id, 1193046u);
    EXPECT_EQ(info.manufacture, SSIDManufacture(0x1000));
    EXPECT_EQ(SSIDManufacture::to_string(info.manufacture), "Phillips");
    // reserved_bits is the high nibble of byte 5 followed by byte 6 (0xB0 and 0x02 give 0xB002).
    // reserved_nibble is the low nibble of byte 4.
    EXPECT_EQ(info.reserved_bits, 0xB002);
    EXPECT_EQ(info.reserved_nibble, 0);
    EXPECT_EQ(info.crc, 0x65);
    EXPECT_EQ(info.computed_crc, 0x65);
}

TEST(SSIDInfo, UnlistedCodesAreHeldAsGenericAndOddBitsKept)
{
    struct Case {
        std::array<std::uint8_t, 8> bytes;
        std::uint8_t box_type;
        std::uint16_t manufacture;
        const char* manufacture_name;
        std::uint16_t reserved_bits;
        std::uint8_t reserved_nibble;
    } cases[] = {
        {{0x42, 0, 0, 0, 0x10, 0xB0, 0x02, 0}, 0xFF, 0x1000, "Phillips", 0xB002, 0},
        {{0x91, 0, 0, 0, 0x50, 0x03, 0x00, 0}, 0x91, 0xFFFF, "Generic", 0x0000, 0},
        {{0x01, 0, 0, 0, 0x00, 0x01, 0x77, 0}, 0x01, 0x0001, "Mitsushita", 0x0077, 0},
        {{0x00, 0, 0, 0, 0xAF, 0xC0, 0x5A, 0}, 0x00, 0xA000, "Sharp", 0xC05A, 0x0F},
        {{0x69, 0, 0, 0, 0xF0, 0xBF, 0x02, 0}, 0x69, 0xFFFF, "Generic", 0xB002, 0},  // 0xF00F
    };
    for (const auto& c : cases) {
        const SSIDInfo info = SSIDInfo::make(raw_of(c.bytes));
        EXPECT_EQ(info.box_type.code, c.box_type) << info.hex_string;
        EXPECT_EQ(info.manufacture.code, c.manufacture) << info.hex_string;
        EXPECT_EQ(SSIDManufacture::to_string(info.manufacture), c.manufacture_name);
        EXPECT_EQ(info.reserved_bits, c.reserved_bits) << info.hex_string;
        EXPECT_EQ(info.reserved_nibble, c.reserved_nibble) << info.hex_string;
    }
    // make on 0x42 has only byte 0 set, so the box type alone decides this name.
    EXPECT_EQ(SSIDBoxType::to_string(SSIDInfo::make(0x42).box_type), "Generic");
}

TEST(SSIDInfo, AWrongStoredCrcIsKeptBesideTheComputedOne)
{
    const SSIDInfo info = SSIDInfo::make(raw_of({0x71, 0x12, 0x34, 0x56, 0x10, 0xB0, 0x02, 0x00}));
    EXPECT_EQ(info.crc, 0x00);
    EXPECT_EQ(info.computed_crc, 0x65);
    EXPECT_EQ(info.hex_string, "7112345610b00200");
}

TEST(SSIDInfo, CrcIsMaximOverTheFirstSevenBytes)
{
    // The standard check value of CRC-8/MAXIM over "123456789" is 0xA1; the first seven bytes
    // go through the raw form, the last two are fed on from that state by hand.
    EXPECT_EQ(SSIDInfo::calculate_raw_crc(raw_of({'1', '2', '3', '4', '5', '6', '7', 0})),
              SSIDInfo::calculate_raw_crc(raw_of({'1', '2', '3', '4', '5', '6', '7', 0xFF})));
    // Feeds one byte, least significant bit first, into a reflected CRC-8 with polynomial 0x8C,
    // carrying on from the seven-byte state.
    auto feed = [](std::uint8_t crc, std::uint8_t byte) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1) != 0;
            crc >>= 1;
            if (mix) crc ^= 0x8C;
            byte >>= 1;
        }
        return crc;
    };
    std::uint8_t crc = SSIDInfo::calculate_raw_crc(raw_of({'1', '2', '3', '4', '5', '6', '7', 0}));
    crc = feed(feed(crc, '8'), '9');
    EXPECT_EQ(crc, 0xA1);
    // Seven zero bytes give 0, and byte 7 never counts.
    EXPECT_EQ(SSIDInfo::calculate_raw_crc(0xAB00000000000000ULL), 0);
    EXPECT_EQ(SSIDInfo::calculate_raw_crc(raw_of({0x71, 0x12, 0x34, 0x56, 0x10, 0xB0, 0x02, 0})),
              0x65);
}

TEST(SSIDInfo, GenerateFixesEverythingButTheBoxId)
{
    struct Case {
        std::uint16_t code;
        std::uint8_t b4, b5;
        std::uint16_t parsed;
    } cases[] = {
        {0xFFFF, 0xF0, 0xBF, 0xFFFF},
        {0x0001, 0x00, 0xB1, 0x0001},
        {0xA000, 0xA0, 0xB0, 0xA000},
        {0x1000, 0x10, 0xB0, 0x1000},
    };
    for (const auto& c : cases) {
        // As the cases show, generate writes the code's top nibble into byte 4's high nibble and
        // its bottom nibble into byte 5's low nibble. It sets byte 5's high nibble to 0xB and byte
        // 6 to 0x02, so the middle nibbles of the code are not stored.
        const SSIDInfo info = SSIDInfo::generate(0x71, c.code);
        EXPECT_EQ(byte_at(info.raw, 0), 0x71);
        EXPECT_EQ(byte_at(info.raw, 4), c.b4) << std::hex << c.code;
        EXPECT_EQ(byte_at(info.raw, 5), c.b5) << std::hex << c.code;
        EXPECT_EQ(byte_at(info.raw, 6), 0x02);
        EXPECT_EQ(info.crc, info.computed_crc);
        EXPECT_EQ(info.manufacture.code, c.parsed);
        EXPECT_EQ(info.reserved_bits, 0xB002);
        EXPECT_EQ(info.reserved_nibble, 0);
        EXPECT_EQ(SSIDBoxType::to_string(info.box_type), "MAME");
        // Parsing the generated raw value again must give an identical SSIDInfo.
        EXPECT_EQ(info, SSIDInfo::make(info.raw));
    }
    // The box id is drawn at random: a handful of draws are not all the same.
    std::set<std::uint32_t> ids;
    for (int i = 0; i < 8; ++i) ids.insert(SSIDInfo::generate(0x71, 0x0000).box_id);
    // This only requires at least two of the eight random ids to differ.
    EXPECT_GT(ids.size(), 1u);
}

TEST(SSIDBoxType, NamesEveryCode)
{
    const std::pair<std::uint8_t, const char*> names[] = {
        {0x00, "None"},   {0x01, "Internal"}, {0x69, "Dalvine"}, {0x71, "MAME"},
        {0x81, "Retail"}, {0x91, "Viewer"},   {0xFF, "Generic"},
    };
    for (auto [code, name] : names) EXPECT_EQ(SSIDBoxType::to_string(code), name);
}

TEST(SSIDManufacture, ItemsCarryNameHexAndLongName)
{
    struct Case {
        std::uint16_t code;
        ManufactureItem item;
    } cases[] = {
        {0xA000, {"Sharp", "0xa000", "Sharp Electronics", 0xA000, 0xA000}},
        {0x0001, {"Mitsushita", "0x0001", "", 0x0001, 0x0001}},
        {0x0000, {"Sony", "0x0000", "", 0x0000, 0x0000}},
        {0x1000, {"Phillips", "0x1000", "Phillips Magnavox", 0x1000, 0x1000}},
        {0x3000, {"PACE", "0x3000", "PACE Phillips", 0x3000, 0x3000}},
        {0xFFFF, {"Generic", "0xffff", "", 0xFFFF, 0xFFFF}},
    };
    for (const auto& c : cases) EXPECT_EQ(SSIDManufacture::to_item(c.code), c.item);
}

TEST(SSIDManufacture, ListFollowsTheTableAndTheTwoFlags)
{
    auto names = [](bool unknown, bool generic) {
        std::vector<std::string> out;
        for (const auto& item : SSIDManufacture::to_list(unknown, generic))
            out.push_back(item.name);
        return out;
    };
    const std::vector<std::string> all = {
        "Generic",  "Sony",     "Phillips", "WebTV OEM", "PACE",     "Mitsubishi",
        "Unknown1", "Fujitsu",  "Samsung",  "Echostar",  "RCA",      "Sharp",
        "Unknown2", "Unknown3", "Unknown4", "Unknown5",  "Unknown6", "Mitsushita"};
    const std::vector<std::string> plain = {"Sony",       "Phillips", "WebTV OEM", "PACE",
                                            "Mitsubishi", "Fujitsu",  "Samsung",   "Echostar",
                                            "RCA",        "Sharp",    "Mitsushita"};
    // With both flags off, the list holds only the named manufacturers, in table order.
    EXPECT_EQ(names(false, false), plain);
    EXPECT_EQ(names(true, true), all);
    // The unknown flag adds the Unknown1 to Unknown6 entries at their table positions. The generic
    // flag puts Generic first.
    EXPECT_EQ(names(true, false), std::vector<std::string>(all.begin() + 1, all.end()));
    std::vector<std::string> with_generic = plain;
    with_generic.insert(with_generic.begin(), "Generic");
    EXPECT_EQ(names(false, true), with_generic);

    // Every listed code names itself.
    for (const auto& item : SSIDManufacture::to_list(true, true)) {
        // Each listed value maps back to the same item and code, so there are no duplicate codes
        // between entries.
        EXPECT_EQ(SSIDManufacture::to_item(item.value), item);
        EXPECT_EQ(SSIDManufacture::from_code(item.value).code, item.value);
    }
}

}  // namespace
}  // namespace vx
