/*
 * Builds and checks the text record of a file group, with the checksum it uses throughout.
 * group_record_text writes a header, a line with the sum of the name and paths and the file count,
 * one line per entry and an end line summing all before it; read_group_record checks size, header
 * and end sum first, then that sum and count, then each entry.
 */
#include "platform/group_record.h"

#include "platform/temporary_names.h"

#include <charconv>
#include <cstring>

namespace vx {

namespace {

constexpr std::string_view kRecordHeader = "vexillo file group 2\n";
// Indexed by GroupWay's value, so the order here must match the enum: rename 0, overwrite 1,
// create 2.
constexpr std::string_view kWayNames[] = {"rename", "overwrite", "create"};

constexpr std::uint64_t kPrime = 0x100000001b3ull;

std::uint64_t load64(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// One word into a lane: the multiply carries low bits up, the shift brings high bits down.
std::uint64_t mix(std::uint64_t lane, std::uint64_t word)
{
    lane = (lane ^ word) * kPrime;
    return lane ^ (lane >> 31);
}

// Reads the words of one line of the record, each a number but the first of an entry's.
class RecordReader {
public:
    explicit RecordReader(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> line()
    {
        const auto end = rest_.find('\n');
        // A last line without its newline is never returned, so a record cut mid-line fails to
        // read.
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return line;
    }
    bool at_end() const { return rest_.empty(); }

    static std::optional<std::string_view> word(std::string_view& line)
    {
        if (line.empty()) return std::nullopt;
        const auto end = line.find(' ');
        std::string_view word = line.substr(0, end);
        line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
        if (word.empty()) return std::nullopt;
        return word;
    }
    static std::optional<std::uint64_t> number(std::string_view& line)
    {
        auto text = word(line);
        if (!text) return std::nullopt;
        std::uint64_t value = 0;
        const auto [end, err] = std::from_chars(text->data(), text->data() + text->size(), value);
        // from_chars must take the whole word in decimal: a sign, a letter or a value over 2^64-1
        // gives nullopt.
        if (err != std::errc() || end != text->data() + text->size()) return std::nullopt;
        return value;
    }

private:
    std::string_view rest_;
};

std::uint64_t sum_of_paths(const std::string& name, const std::vector<std::string>& paths)
{
    std::string all = name;
    for (const auto& path : paths) {
        // The NUL between parts keeps name "ab" with path "c" apart from name "a" with path "bc".
        all += '\0';
        all += path;
    }
    return group_sum(all);
}

}  // namespace

std::uint64_t group_sum(std::string_view bytes)
{
    // Fletcher's sums over 64-bit words, in four lanes that do not wait for each other: each
    // lane's second sum adds up its first as it grows, so a word's place counts too.
    std::uint64_t first[4] = {0, 0, 0, 0}, second[4] = {0, 0, 0, 0};
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // A 40-byte input runs this once, adding bytes 0-31 as four words to the four lanes, and
    // leaves 8 bytes for tail[0].
    for (; left >= 32; p += 32, left -= 32) {
        for (int lane = 0; lane < 4; ++lane) {
            first[lane] += load64(p + 8 * lane);
            second[lane] += first[lane];
        }
    }
    std::uint64_t tail[4] = {0, 0, 0, 0};
    // The leftover bytes, fewer than 32, fill the tail words from the front; the rest stay zero.
    std::memcpy(tail, p, left);
    // Mixing in the length first means inputs that differ only by trailing zero bytes do not start
    // from the same value.
    std::uint64_t sum = mix(0xcbf29ce484222325ull, bytes.size());
    for (int lane = 0; lane < 4; ++lane) {
        sum = mix(sum, first[lane] + tail[lane]);
        // The tail counts once in each sum, as if it were one more round.
        sum = mix(sum, second[lane] + first[lane] + tail[lane]);
    }
    return sum;
}

std::string group_record_text(const std::string& name, const std::vector<std::string>& paths,
                              const std::vector<GroupRecordEntry>& entries)
{
    std::string text(kRecordHeader);
    // The count written is that of entries, which the reader requires to equal the number of
    // paths.
    text += std::to_string(sum_of_paths(name, paths)) + ' ' + std::to_string(entries.size()) + '\n';
    for (const auto& e : entries) {
        text += std::string(kWayNames[static_cast<int>(e.way)]) + ' ' + std::to_string(e.index) +
            ' ' + std::to_string(e.size) + ' ' + std::to_string(e.sum) + ' ' +
            std::to_string(e.copy.device) + ' ' + std::to_string(e.copy.inode) + ' ' +
            std::to_string(e.target.device) + ' ' + std::to_string(e.target.inode) + '\n';
    }
    // The end sum covers everything before "end ", the header included.
    text += "end " + std::to_string(group_sum(text)) + '\n';
    return text;
}

std::optional<std::vector<GroupRecordEntry>> read_group_record(
    std::string_view text, const std::string& name, const std::vector<std::string>& paths)
{
    if (text.size() > kGroupRecordLimit || text.substr(0, kRecordHeader.size()) != kRecordHeader)
        return std::nullopt;
    // The last "end " that starts a line is taken; the check below requires nothing after its
    // line's newline.
    const auto end = text.rfind("end ");
    if (end == std::string_view::npos || (end > 0 && text[end - 1] != '\n')) return std::nullopt;
    {
        RecordReader last(text.substr(end));
        auto line = last.line();
        if (!line || !last.at_end()) return std::nullopt;
        line->remove_prefix(4);
        const auto sum = RecordReader::number(*line);
        if (!sum || !line->empty() || *sum != group_sum(text.substr(0, end))) return std::nullopt;
    }
    // Only the lines between the header and the end line remain.
    RecordReader reader(text.substr(kRecordHeader.size(), end - kRecordHeader.size()));
    auto line = reader.line();
    if (!line) return std::nullopt;
    const auto sum = RecordReader::number(*line);
    const auto files = RecordReader::number(*line);
    // A record made for another name, other paths or another number of files is refused here.
    if (!sum || !files || !line->empty() || *sum != sum_of_paths(name, paths) ||
        *files != paths.size())
        return std::nullopt;
    std::vector<GroupRecordEntry> entries;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        line = reader.line();
        if (!line) return std::nullopt;
        GroupRecordEntry e;
        const auto way = RecordReader::word(*line);
        int w = 0;
        while (w < 3 && (!way || *way != kWayNames[w])) ++w;
        // A missing word or one matching none of kWayNames leaves w at 3.
        if (w == 3) return std::nullopt;
        e.way = static_cast<GroupWay>(w);
        std::uint64_t numbers[7];
        for (auto& n : numbers) {
            auto got = RecordReader::number(*line);
            if (!got) return std::nullopt;
            n = *got;
        }
        // Bounds the index by the number of temporary names and the size by kMostCopied before the
        // index is narrowed to int.
        if (!line->empty() || numbers[0] >= static_cast<std::uint64_t>(kTemporaryNames) ||
            numbers[1] > kMostCopied)
            return std::nullopt;
        e.index = static_cast<int>(numbers[0]);
        e.size = numbers[1];
        e.sum = numbers[2];
        e.copy = {numbers[3], numbers[4]};
        e.target = {numbers[5], numbers[6]};
        entries.push_back(e);
    }
    // Any line beyond one per path makes the record invalid.
    if (!reader.at_end()) return std::nullopt;
    return entries;
}

}  // namespace vx
