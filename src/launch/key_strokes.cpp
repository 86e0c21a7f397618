#include "launch/key_strokes.h"

#include <array>

namespace vx {

namespace {

using K = Key;

struct KeyRow {
    std::string_view bytes;  // the characters that this key types
    Key key;
};

constexpr KeyRow key_rows[] = {
    {"a", K::a},
    {"b", K::b},
    {"c", K::c},
    {"d", K::d},
    {"e", K::e},
    {"f", K::f},
    {"g", K::g},
    {"h", K::h},
    {"i", K::i},
    {"j", K::j},
    {"k", K::k},
    {"l", K::l},
    {"m", K::m},
    {"n", K::n},
    {"o", K::o},
    {"p", K::p},
    {"q", K::q},
    {"r", K::r},
    {"s", K::s},
    {"t", K::t},
    {"u", K::u},
    {"v", K::v},
    {"w", K::w},
    {"x", K::x},
    {"y", K::y},
    {"z", K::z},
    {"0)", K::digit0},
    {"1!", K::digit1},
    {"2@", K::digit2},
    {"3#", K::digit3},
    {"4$", K::digit4},
    {"5%", K::digit5},
    {"6^", K::digit6},
    {"7&", K::digit7},
    {"8", K::digit8},
    {"9(", K::digit9},
    {"-_", K::minus},
    {"=", K::equal},
    {"[{", K::left_bracket},
    {"]}", K::right_bracket},
    {"\\|", K::backslash},
    {";:", K::semicolon},
    {"'\"", K::quote},
    {",<", K::comma},
    {".>", K::period},
    {"/?", K::slash},
    {"`~", K::grave},
    // From the keypad, not the 8 and = keys.
    {"*", K::keypad_multiply},
    {"+", K::keypad_plus},
    {"\n", K::return_key},
    {"\t", K::tab},
    {" ", K::space},
    {"\b", K::backspace},
};

constexpr auto key_table = [] {
    std::array<std::optional<Key>, 128> table{};
    for (const KeyRow& row : key_rows) {
        for (const char byte : row.bytes) table[static_cast<unsigned char>(byte)] = row.key;
    }
    return table;
}();

// The first byte of the text after full Unicode lower-casing. Each character lower-cases on
// its own (the only rule that looks at neighbours yields a Greek letter), and only two
// characters outside ASCII become an ASCII letter: U+0130 (to "i" and a combining dot) and
// U+212A, the Kelvin sign (to "k"). Every other such character stays outside ASCII, and only
// ASCII bytes have a key.
std::optional<unsigned char> first_lowered_byte(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return (lead >= 'A' && lead <= 'Z') ? static_cast<unsigned char>(lead - 'A' + 'a') : lead;
    if (text.starts_with("\xC4\xB0")) return 'i';
    if (text.starts_with("\xE2\x84\xAA")) return 'k';
    return lead;
}

}  // namespace

std::optional<Key> key_for_text(std::string_view text)
{
    const auto byte = first_lowered_byte(text);
    if (!byte || *byte >= key_table.size()) return std::nullopt;
    return key_table[*byte];
}

std::vector<KeyStroke> plan_key_strokes(Key key, bool shift)
{
    constexpr auto pause = key_stroke_pause;
    if (!shift)
        return {
            {key, true, false, {}, pause, true},
            {key, false, false, {}, {}, false},
        };
    return {
        {K::shift, true, false, {}, pause, false},
        {key, true, true, {}, pause, true},
        {K::shift, false, false, pause, {}, false},
        {key, false, true, {}, {}, false},
    };
}

}  // namespace vx
