/*
 * Decodes and builds 8-byte serial IDs. make splits a raw value into a box type in byte 0, a
 * 24-bit box id in bytes 1 to 3, a manufacturer code from byte 4's high nibble and byte 5's low
 * nibble, reserved bits, the stored CRC in byte 7 and a CRC recomputed over bytes 0 to 6. generate
 * fills random bytes, overwrites the fixed fields, appends the CRC and decodes the result through
 * make. Codes that the two constant tables do not hold resolve to Generic.
 */
#include "wtv/ssid.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/random.h"

namespace vx {

namespace {

struct BoxTypeName {
    std::uint8_t code;
    const char* name;
};

constexpr std::array<BoxTypeName, 7> kBoxTypes{{
    {SSIDBoxType::kNone, "None"},
    {SSIDBoxType::kInternal, "Internal"},
    {SSIDBoxType::kDalvine, "Dalvine"},
    {SSIDBoxType::kMAME, "MAME"},
    {SSIDBoxType::kRetail, "Retail"},
    {SSIDBoxType::kViewer, "Viewer"},
    {SSIDBoxType::kGeneric, "Generic"},
}};

struct ManufactureRow {
    std::uint16_t code;
    const char* name;
    const char* long_name;
    bool unknown;
};

// List order is table order.
constexpr std::array<ManufactureRow, 18> kManufactures{{
    {0xFFFF, "Generic", "", false},
    {0x0000, "Sony", "", false},
    {0x1000, "Phillips", "Phillips Magnavox", false},
    {0x2000, "WebTV OEM", "", false},
    {0x3000, "PACE", "PACE Phillips", false},
    {0x4000, "Mitsubishi", "", false},
    {0x5000, "Unknown1", "", true},
    {0x6000, "Fujitsu", "", false},
    {0x7000, "Samsung", "", false},
    {0x8000, "Echostar", "", false},
    {0x9000, "RCA", "", false},
    {0xA000, "Sharp", "Sharp Electronics", false},
    {0xB000, "Unknown2", "", true},
    {0xC000, "Unknown3", "", true},
    {0xD000, "Unknown4", "", true},
    {0xE000, "Unknown5", "", true},
    {0xF000, "Unknown6", "", true},
    {0x0001, "Mitsushita", "", false},
}};

// Linear search over the table; a miss returns the first row, so an unknown code such as 0x1234
// reads as Generic with code 0xFFFF.
const ManufactureRow& manufacture_row(std::uint16_t code)
{
    for (const auto& row : kManufactures) {
        if (row.code == code) return row;
    }
    return kManufactures.front();  // Generic
}

ManufactureItem item_of(const ManufactureRow& row)
{
    // The longest output, "0xffff", is six characters plus the terminator, so eight bytes are
    // enough.
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", static_cast<unsigned>(row.code));
    return ManufactureItem{row.name, hex, row.long_name, row.code, row.code};
}

std::uint8_t byte_of(std::uint64_t raw, int index)
{
    // Index 0 is the least significant byte; the cast keeps only the low eight bits after the
    // shift.
    return static_cast<std::uint8_t>(raw >> (8 * index));
}

}  // namespace

SSIDBoxType SSIDBoxType::from_code(std::uint8_t code)
{
    for (const auto& entry : kBoxTypes) {
        if (entry.code == code) return SSIDBoxType(code);
    }
    return SSIDBoxType(kGeneric);
}

std::string SSIDBoxType::to_string(SSIDBoxType type)
{
    for (const auto& entry : kBoxTypes) {
        if (entry.code == type.code) return entry.name;
    }
    return "Generic";
}

SSIDManufacture SSIDManufacture::from_code(std::uint16_t code)
{
    return SSIDManufacture(manufacture_row(code).code);
}

std::string SSIDManufacture::to_string(SSIDManufacture manufacture)
{
    return manufacture_row(manufacture.code).name;
}

ManufactureItem SSIDManufacture::to_item(SSIDManufacture manufacture)
{
    return item_of(manufacture_row(manufacture.code));
}

std::vector<ManufactureItem> SSIDManufacture::to_list(bool include_unknown, bool include_generic)
{
    std::vector<ManufactureItem> items;
    for (const auto& row : kManufactures) {
        if (row.unknown && !include_unknown) continue;
        if (row.code == kGeneric && !include_generic) continue;
        items.push_back(item_of(row));
    }
    return items;
}

std::uint8_t SSIDInfo::calculate_raw_crc(std::uint64_t raw)
{
    std::uint8_t crc = 0;
    // Only bytes 0 to 6 are fed, so the stored CRC in byte 7 never affects the result, and make
    // can compare the two.
    for (int i = 0; i < 7; ++i) {
        std::uint8_t byte = byte_of(raw, i);
        // Bits go in low bit first, matching the right shift of the register.
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1) != 0;
            crc >>= 1;
            if (mix) crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}

SSIDInfo SSIDInfo::make(std::uint64_t raw)
{
    std::array<std::uint8_t, 8> b{};
    for (int i = 0; i < 8; ++i) b[i] = byte_of(raw, i);

    SSIDInfo info;
    // Sixteen hex digits plus the terminator; the string lists bytes 0 to 7 in that order, the
    // reverse of how raw prints as a number.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4],
                  b[5], b[6], b[7]);
    info.hex_string = hex;
    info.raw = raw;
    // Byte 1 is the most significant: bytes 0x12, 0x34, 0x56 give box id 0x123456.
    info.box_id = (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    // Only bits 12-15 and 0-3 can be set, so a decoded code never equals 0xFFFF. Generic written
    // by generate becomes bytes 0xF0 and 0xBF, decodes to 0xF00F, and falls back to Generic.
    info.manufacture = SSIDManufacture::from_code(
        static_cast<std::uint16_t>(((b[4] & 0xF0) << 8) | (b[5] & 0x0F)));
    // With the bytes that generate writes, byte 5's high nibble 0xB and byte 6 0x02, this reads
    // 0xB002.
    info.reserved_bits = static_cast<std::uint16_t>(((b[5] & 0xF0) << 8) | b[6]);
    info.box_type = SSIDBoxType::from_code(b[0]);
    info.reserved_nibble = b[4] & 0x0F;
    info.crc = b[7];
    info.computed_crc = calculate_raw_crc(raw);
    return info;
}

SSIDInfo SSIDInfo::generate(std::uint8_t box_type, SSIDManufacture manufacture)
{
    std::array<std::uint8_t, 8> b{};
    if (auto got = os_random_bytes(b); !got) {
        // A box id that is not random would clash with other boxes; never hand one out.
        std::fprintf(stderr, "failed to get random bytes: %s\n", got.error().message.c_str());
        std::abort();
    }
    b[0] = box_type;
    // Only the high nibble of the code's upper byte and the low nibble of its lower byte survive;
    // 0xA000 gives bytes 0xA0 and 0xB0.
    b[4] = static_cast<std::uint8_t>((manufacture.code >> 8) & 0xF0);
    b[5] = static_cast<std::uint8_t>(0xB0 | (manufacture.code & 0x0F));
    b[6] = 0x02;

    std::uint64_t raw = 0;
    // Bytes 0 to 6 are packed with byte 0 lowest, leaving the random byte 7 out; its place is
    // taken by the CRC on the next line.
    for (int i = 6; i >= 0; --i) raw = (raw << 8) | b[i];
    raw |= std::uint64_t{calculate_raw_crc(raw)} << 56;
    return make(raw);
}

}  // namespace vx
