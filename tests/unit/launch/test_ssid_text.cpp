/*
 * Tests the SSID text helpers: hex digit pairs decoded into a 64-bit value with the first pair
 * lowest, a manufacturer code read from text, and a value laid out as eight file bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "launch/ssid_text.h"

namespace vx {
namespace {

TEST(SSIDText, DecodesDigitPairsFirstByteFirst)
{
    // The pairs 71 12 34 56 10 b0 02 65 fill bytes 0 to 7, giving 0x6502B01056341271, and fewer
    // pairs leave the high bytes zero. An odd length, a space, a 0x prefix or a non-hex digit
    // within the first 16 gives no value.
    struct Case {
        std::string text;
        std::optional<std::uint64_t> raw;
    } cases[] = {
        {"7112345610b00265", 0x6502B01056341271ULL},
        {"7112345610B00265", 0x6502B01056341271ULL},      // upper case
        {"71123456", 0x56341271ULL},                      // four bytes, the rest zero
        {"", 0},                                          // eight zero bytes
        {"7112345610b00265ffee", 0x6502B01056341271ULL},  // only the first 16 digits count
        {"7112345610b0026", std::nullopt},                // odd
        {"71123456 10b00265", std::nullopt},
        {"0x7112345610b00265", std::nullopt},
        {"7112345610b0026g", std::nullopt},
        {"71123456 0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_ssid_text(c.text), c.raw) << c.text;
}

TEST(SSIDText, ManufacturerCodesForGenerate)
{
    // 0x prefixes may repeat, a + may lead the digits, and leading zeros are allowed. Text that
    // fails to parse, a minus sign, an uppercase X or more than 16 bits gives 0. 0x1234, 0x0002
    // and 0xffff give 0xFFFF, while 0x0001 and 0x5000 come back unchanged.
    struct Case {
        std::string text;
        std::uint16_t code;
    } cases[] = {
        {"0xa000", 0xA000}, {"0xA000", 0xA000},  {"0x0x1000", 0x1000},  {"0x0001", 0x0001},
        {"0x0000", 0x0000}, {"0x5000", 0x5000},  {"+f000", 0xF000},     {"0x+2000", 0x2000},
        {"xyz", 0x0000},    {"", 0x0000},        {"0x", 0x0000},        {"+", 0x0000},
        {"0X1000", 0x0000}, {"0x10000", 0x0000}, {"-1000", 0x0000},     {"0x1234", 0xFFFF},
        {"0xffff", 0xFFFF}, {"0x0002", 0xFFFF},  {"000001000", 0x1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manufacture_code_from_text(c.text), c.code) << "\"" << c.text << "\"";
}

TEST(SSIDText, FileBytesStartWithTheLeastSignificantByte)
{
    const auto bytes = ssid_file_bytes(0x6502B01056341271ULL);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0x71, 0x12, 0x34, 0x56, 0x10, 0xB0, 0x02, 0x65}));
}

}  // namespace
}  // namespace vx
