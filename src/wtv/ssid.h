#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// The box type in byte 0 of an SSID.
struct SSIDBoxType {
    static constexpr std::uint8_t kNone = 0x00;
    static constexpr std::uint8_t kInternal = 0x01;
    static constexpr std::uint8_t kDalvine = 0x69;
    static constexpr std::uint8_t kMAME = 0x71;
    static constexpr std::uint8_t kRetail = 0x81;
    static constexpr std::uint8_t kViewer = 0x91;
    static constexpr std::uint8_t kGeneric = 0xFF;

    constexpr SSIDBoxType(std::uint8_t code = kGeneric) : code(code) {}
    std::uint8_t code;

    // Codes without a name are held as Generic.
    static SSIDBoxType from_code(std::uint8_t code);
    static std::string to_string(SSIDBoxType type);

    bool operator==(const SSIDBoxType&) const = default;
};

// One manufacturer as the source of a list row.
struct ManufactureItem {
    std::string name;
    std::string hex;
    std::string long_name;
    std::uint16_t value = 0;
    std::uint16_t value_copy = 0;

    bool operator==(const ManufactureItem&) const = default;
};

// The manufacturer code spread over bytes 4 and 5 of an SSID.
struct SSIDManufacture {
    static constexpr std::uint16_t kGeneric = 0xFFFF;
    static constexpr std::uint16_t kSony = 0x0000;
    static constexpr std::uint16_t kPhillips = 0x1000;
    static constexpr std::uint16_t kWebTVOEM = 0x2000;
    static constexpr std::uint16_t kPACE = 0x3000;
    static constexpr std::uint16_t kMitsubishi = 0x4000;
    static constexpr std::uint16_t kFujitsu = 0x6000;
    static constexpr std::uint16_t kSamsung = 0x7000;
    static constexpr std::uint16_t kEchostar = 0x8000;
    static constexpr std::uint16_t kRCA = 0x9000;
    static constexpr std::uint16_t kSharp = 0xA000;
    static constexpr std::uint16_t kMitsushita = 0x0001;

    constexpr SSIDManufacture(std::uint16_t code = kGeneric) : code(code) {}
    std::uint16_t code;

    // Codes that are not in the table are held as Generic.
    static SSIDManufacture from_code(std::uint16_t code);
    static std::string to_string(SSIDManufacture manufacture);
    static ManufactureItem to_item(SSIDManufacture manufacture);
    // Table order; the six "UnknownN" codes and Generic only when asked for.
    static std::vector<ManufactureItem> to_list(bool include_unknown, bool include_generic);

    bool operator==(const SSIDManufacture&) const = default;
};

// An 8-byte serial ID; `raw` holds file byte 0 in its least significant byte.
struct SSIDInfo {
    std::string hex_string;
    std::uint64_t raw = 0;
    std::uint32_t box_id = 0;
    SSIDManufacture manufacture;
    std::uint16_t reserved_bits = 0;
    SSIDBoxType box_type;
    std::uint8_t reserved_nibble = 0;
    std::uint8_t crc = 0;
    std::uint8_t computed_crc = 0;

    static SSIDInfo make(std::uint64_t raw);
    // A fresh SSID: only the 24-bit box id is random.
    static SSIDInfo generate(std::uint8_t box_type, SSIDManufacture manufacture);
    // CRC-8/MAXIM of bytes 0 to 6.
    static std::uint8_t calculate_raw_crc(std::uint64_t raw);

    bool operator==(const SSIDInfo&) const = default;
};

}  // namespace vx
