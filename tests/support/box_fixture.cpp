/*
 * Builds test fixtures for choosing a box: deterministic pseudo-random build images with a
 * big-endian header, checksums and an optional ROMFS trailer, which can be written whole or split
 * into two flash halves. It also writes SSID files and socket nodes that cannot be opened as
 * files. It assembles MAME machine records, renders them as -listxml text through xml_escape, and
 * wraps them in a LauncherConfig for a MameFolder. Hand-made examination results come from
 * build_item, ssid_item and box_results.
 */
#include "support/box_fixture.h"

#include "support/fake_mame.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vx::test {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kImageBytes = 0x1000;
constexpr std::uint32_t kCodeWords = 0x100;
constexpr std::uint32_t kRomfsWords = 0x40;

// Writes the most significant byte first, so 0x12345678 lands as 12 34 56 78; the caller must
// leave four bytes at offset.
void put_be32(Bytes& image, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Reads back what put_be32 writes, shifting each byte in from the left.
std::uint32_t get_be32(const Bytes& image, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | image[offset + i];
    return value;
}

}  // namespace

Bytes make_image(const ImageSpec& shape)
{
    Bytes image(kImageBytes);
    // The filler depends only on the build number, so two images with equal specs are
    // byte-identical and a BootROM and an AppROM get different bytes; each byte is the top eight
    // bits of the running state.
    std::uint32_t state = shape.build_number * 2654435761u + 12345u;
    for (auto& byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    put_be32(image, 0x00, 0x12345678);  // an entry code that leaves the header's base alone
    put_be32(image, 0x04, 0);
    put_be32(image, 0x10, kCodeWords);
    put_be32(image, 0x14, shape.build_number);
    put_be32(image, 0x30, shape.base_address);
    // The ROMFS pointer at 0x24 is base plus 4096, the image's end, and the trailer is read
    // backwards from there: the length word sits at 4088, the checksum at 4092, and the 64 summed
    // words fill bytes 3832 to 4087.
    if (shape.with_romfs) {
        // The ROMFS trailer (length, checksum) sits at the image's end.
        put_be32(image, 0x24, shape.base_address + kImageBytes);
        const std::size_t data = kImageBytes - 8 - kRomfsWords * 4;
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < kRomfsWords; ++i) sum += get_be32(image, data + i * 4);
        put_be32(image, kImageBytes - 8, kRomfsWords);
        // Adding one makes the stored value differ from the true sum.
        put_be32(image, kImageBytes - 4, shape.good_romfs_checksum ? sum : sum + 1);
    } else {
        put_be32(image, 0x24, 0x4E6F4653);  // "NoFS"
    }
    // This runs after every header write because 0x24, 0x10, 0x14 and 0x30 all lie in the first
    // 256 words that it sums; word 2 is skipped because it is where the result goes, at 0x08.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kCodeWords; ++i) {
        if (i != 2) sum += get_be32(image, i * 4);
    }
    // XOR with a nonzero constant always changes the value, so a bad checksum never matches the
    // sum by chance.
    put_be32(image, 0x08, shape.good_code_checksum ? sum : sum ^ 0x5A5A5A5A);
    return image;
}

void write_file(const fs::path& path, const Bytes& bytes)
{
    // The stream opens in binary, truncating mode, so an existing file is overwritten and no
    // newline is translated.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Splits the image into 4-byte groups, with bytes 0 and 1 going to half 0 and bytes 2 and 3 to
// half 1; a 4096-byte image gives two 2048-byte halves, and a trailing group shorter than four
// bytes is dropped.
void write_flash_pair(const fs::path& base, const Bytes& image)
{
    Bytes half0, half1;
    for (std::size_t g = 0; g + 4 <= image.size(); g += 4) {
        half0.insert(half0.end(), {image[g], image[g + 1]});
        half1.insert(half1.end(), {image[g + 2], image[g + 3]});
    }
    write_file(base.string() + "0", half0);
    write_file(base.string() + "1", half1);
}

void make_unopenable(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must also hold the terminating zero that the memcpy below copies, hence the >=
    // test.
    if (text.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // Binding creates the socket node in the file system; it stays there after the descriptor is
    // closed.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    // The check follows the close, so the descriptor is closed on both the success and the failure
    // path.
    if (bound != 0) throw std::runtime_error("bind failed for " + text);
}

Bytes ssid_bytes(std::uint64_t raw)
{
    // Least significant byte first: raw 0x0102 gives 02 01 00 00 00 00 00 00.
    Bytes bytes(8);
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    return bytes;
}

MAMEMachineNode box_machine(const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& biossets,
                            const std::vector<RomEntry>& roms, const std::string& description)
{
    MAMEMachineNode machine;
    machine.name = name;
    // An empty description falls back to the name.
    machine.description = description.empty() ? name : description;
    // The optional list is engaged only when there are sets, so an empty vector leaves the list
    // absent rather than empty; ROMs below follow the same rule.
    if (!biossets.empty()) {
        machine.biosset.emplace();
        for (const auto& [set, text] : biossets)
            machine.biosset->push_back(MAMEMachineBIOSSetNode{set, text});
    }
    if (!roms.empty()) {
        machine.rom.emplace();
        for (const auto& rom : roms) {
            MAMEMachineROMNode node;
            node.name = rom.name;
            node.region = rom.region;
            machine.rom->push_back(node);
        }
    }
    return machine;
}

std::string box_list_xml(const std::vector<MAMEMachineNode>& machines)
{
    std::string xml =
        "<?xml version=\"1.0\"?>\n<mame build=\"0.0 (test)\" debug=\"no\" "
        "mameconfig=\"10\">\n";
    for (const auto& m : machines) {
        // Unset optionals are written as empty attribute values.
        xml += "\t<machine name=\"" + xml_escape(m.name.value_or("")) +
            "\" sourcefile=\"webtv.cpp\">\n";
        xml += "\t\t<description>" + xml_escape(m.description.value_or("")) + "</description>\n";
        if (m.biosset) {
            for (const auto& set : *m.biosset) {
                xml += "\t\t<biosset name=\"" + xml_escape(set.name.value_or("")) +
                    "\" description=\"" + xml_escape(set.description.value_or("")) + "\"/>\n";
            }
        }
        if (m.rom) {
            for (const auto& rom : *m.rom) {
                xml += "\t\t<rom";
                if (rom.name) xml += " name=\"" + xml_escape(*rom.name) + "\"";
                if (rom.region) xml += " region=\"" + xml_escape(*rom.region) + "\"";
                // Each ROM gets the same size attribute, and a missing name or region leaves that
                // attribute out.
                xml += " size=\"8\"/>\n";
            }
        }
        xml += "\t</machine>\n";
    }
    return xml + "</mame>\n";
}

LauncherConfig MameFolder::config(std::vector<MAMEMachineNode> machines,
                                  std::optional<std::string> selected_bootrom) const
{
    // Only the MAME path, the BootROM choice and the machine list are set; every other setting
    // keeps its default.
    LauncherConfig config;
    config.persistent_config.paths.mame_path = mame_path().string();
    config.persistent_config.mame_options.selected_bootrom = std::move(selected_bootrom);
    config.mame_document.machine = std::move(machines);
    return config;
}

std::uint64_t good_ssid(std::uint8_t box_type, std::uint16_t manufacture)
{
    return SSIDInfo::generate(box_type, SSIDManufacture(manufacture)).raw;
}

VerifiableBuildItem build_item(std::string value, BuildVerifyState state)
{
    // Only a Valid item carries a build number; the third member is always empty.
    return VerifiableBuildItem{state == BuildVerifyState::Valid ? "7181" : "", std::move(value), "",
                               state};
}

VerifiableSSIDItem ssid_item(std::uint64_t raw, const std::string& box)
{
    const auto ssid = SSIDInfo::make(raw);
    // The item's state comes from check_ssid against box, so one raw value can check differently
    // for different boxes.
    return VerifiableSSIDItem{ssid.hex_string, "label", ssid, check_ssid(ssid, box)};
}

SelectedBoxConfig box_results(std::optional<BuildVerifyState> bootrom, BuildVerifyState approm,
                              std::optional<VerifiableSSIDItem> ssid, std::string box)
{
    SelectedBoxConfig r;
    r.box_name = std::move(box);
    if (bootrom) {
        // The second BootROM is the one selected, both by value and by index 1, and it carries the
        // given state, while the first is always valid.
        r.bootroms = {build_item("bootrom.o", BuildVerifyState::Valid),
                      build_item("bootrom_b.o", *bootrom)};
        r.selected_bootrom = r.bootroms[1];
        r.selected_bootrom_index = 1;
    }
    // There is always exactly one AppROM, and it is selected.
    r.approms = {VerifiableBuildItem{"", "bank0_flash", "AppROM Flash Build", approm}};
    r.selected_approm = r.approms[0];
    if (ssid) {
        r.ssids = {*ssid};
        r.selected_ssid = ssid;
    }
    return r;
}

}  // namespace vx::test
