// Times reading a machine list.
//   listxml_bench [--main] FILE           our reader, fed the file in 64 KiB pieces from memory
//   listxml_bench [--main] --expat FILE   libexpat fed the same pieces, counting the same elements
//   listxml_bench --run PROGRAM           the whole query: PROGRAM -listxml, read as it prints
//   listxml_bench --long-reference MB     one character reference of MB megabytes (leading
//                                         zeros) in a description, read whole and in pieces
//   listxml_bench --long-description MB   one description of MB megabytes, made as it is fed
// FILE modes read on a worker thread of their own, as the launcher does; --main reads on the
// main thread instead. The last line gives the records read (or "empty document"), the seconds,
// the peak RSS and address space and, for FILE modes, the user and system seconds and minor page
// faults of the timed part. --run with one of the endless fake MAMEs in tests/fixtures shows the
// peak memory of a listing that never ends, --long-description that of one huge text.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <expat.h>

#include "config/listxml_reader.h"
#include "config/mame_document.h"
#include "platform/process.h"
#include "support/proc_status.h"

namespace {

constexpr std::size_t piece_size = 64 * 1024;

struct Counts {
    std::size_t machines = 0, biosset = 0, rom = 0, device_ref = 0, chip = 0;
};

double peak_rss_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
#else
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
}

std::optional<Counts> count(const vx::MAMEDocument& doc)
{
    if (doc == vx::MAMEDocument::empty()) return std::nullopt;
    Counts c;
    if (!doc.machine) return c;
    c.machines = doc.machine->size();
    for (const auto& m : *doc.machine) {
        if (m.biosset) c.biosset += m.biosset->size();
        if (m.rom) c.rom += m.rom->size();
        if (m.device_ref) c.device_ref += m.device_ref->size();
        if (m.chip) c.chip += m.chip->size();
    }
    return c;
}

struct Usage {
    double user = 0, sys = 0;
    long minor_faults = 0;
};

Usage usage_now()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {secs(u.ru_utime), secs(u.ru_stime), u.ru_minflt};
}

void report(const std::optional<Counts>& c, double seconds, const Usage* used = nullptr)
{
    if (c) {
        std::printf("machines=%zu biosset=%zu rom=%zu device_ref=%zu chip=%zu", c->machines,
                    c->biosset, c->rom, c->device_ref, c->chip);
    } else {
        std::printf("empty document");
    }
    std::printf(" seconds=%.3f peak_rss_mb=%.1f peak_vm_mb=%.1f", seconds, peak_rss_mb(),
                vx::test::status_mb("VmPeak"));
    if (used) {
        std::printf(" user=%.3f sys=%.3f minor_faults=%ld", used->user, used->sys,
                    used->minor_faults);
    }
    std::printf("\n");
}

bool load(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    out.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(out.size())));
}

struct ExpatState {
    int depth = 0;
    Counts counts;
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**)
{
    auto* s = static_cast<ExpatState*>(data);
    ++s->depth;
    if (s->depth == 2 && std::strcmp(name, "machine") == 0) ++s->counts.machines;
    if (s->depth != 3) return;
    if (std::strcmp(name, "rom") == 0)
        ++s->counts.rom;
    else if (std::strcmp(name, "device_ref") == 0)
        ++s->counts.device_ref;
    else if (std::strcmp(name, "chip") == 0)
        ++s->counts.chip;
    else if (std::strcmp(name, "biosset") == 0)
        ++s->counts.biosset;
}

void XMLCALL on_end(void* data, const XML_Char*) { --static_cast<ExpatState*>(data)->depth; }

int usage()
{
    std::fprintf(stderr,
                 "usage: listxml_bench [--main] FILE | [--main] --expat FILE | "
                 "--run PROGRAM | --long-reference MB | --long-description MB\n");
    return 2;
}

// Seconds to read `text` in pieces of `piece` bytes; whether the description came out right.
double read_long_reference(const std::string& text, std::size_t piece, bool& right)
{
    const auto start = std::chrono::steady_clock::now();
    vx::ListxmlReader reader;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.feed(std::string_view(text).substr(at, piece));
    }
    const auto doc = reader.finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    right = doc && doc->machine && doc->machine->size() == 1 &&
        doc->machine->front().description == "xAy";
    return seconds;
}

// A reference cut by the ends of many pieces is read on from where the last piece left it, so
// the two times should be close.
int long_reference(double megabytes)
{
    const std::string text = "<mame><machine name=\"m\"><description>x&#" +
        std::string(static_cast<std::size_t>(megabytes * 1e6), '0') +
        "65;y</description></machine></mame>\n";
    bool whole_right = false, pieces_right = false;
    const double whole = read_long_reference(text, text.size(), whole_right);
    const double pieces = read_long_reference(text, piece_size, pieces_right);
    std::printf("reference_mb=%.1f one_piece_s=%.4f pieces_64k_s=%.4f ratio=%.1f%s\n", megabytes,
                whole, pieces, pieces / whole, whole_right && pieces_right ? "" : " WRONG");
    return whole_right && pieces_right ? 0 : 1;
}

// A list whose one machine has a description of `megabytes` MB, fed in pieces as MAME would
// print it; the pieces are made as they go, so the peak RSS is the reader's.
int long_description(double megabytes)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string piece(piece_size, 'x');
    vx::ListxmlReader reader;
    reader.feed("<mame><machine name=\"m\"><description>");
    const auto size = static_cast<std::uint64_t>(megabytes * 1e6);
    for (std::uint64_t at = 0; at < size && !reader.failed(); at += piece_size) {
        reader.feed(
            std::string_view(piece).substr(0, std::min<std::uint64_t>(piece_size, size - at)));
    }
    reader.feed("</description></machine></mame>\n");
    const auto doc = reader.finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("description_mb=%.0f past_bound=%d ", megabytes, reader.past_bound() ? 1 : 0);
    report(doc ? count(*doc) : std::nullopt, seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    using clock = std::chrono::steady_clock;
    if (argc == 3 && std::strcmp(argv[1], "--long-reference") == 0) {
        const double megabytes = std::atof(argv[2]);
        return megabytes > 0 ? long_reference(megabytes) : usage();
    }
    if (argc == 3 && std::strcmp(argv[1], "--long-description") == 0) {
        const double megabytes = std::atof(argv[2]);
        return megabytes > 0 ? long_description(megabytes) : usage();
    }
    if (argc == 3 && std::strcmp(argv[1], "--run") == 0) {
        const auto start = clock::now();
        vx::ProcessSpawner spawner;
        const vx::MAMEDocument doc = vx::query_mame_document(argv[2], spawner);
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        report(count(doc), seconds);
        return 0;
    }
    bool on_main = false;
    if (argc >= 2 && std::strcmp(argv[1], "--main") == 0) {
        on_main = true;
        --argc;
        ++argv;
    }
    bool expat = false;
    if (argc >= 2 && std::strcmp(argv[1], "--expat") == 0) {
        expat = true;
        --argc;
        ++argv;
    }
    if (argc != 2 || argv[1][0] == '-') return usage();

    std::string text;
    if (!load(argv[1], text)) return 1;
    // The document outlives the timed part: freeing it is not reading it.
    std::optional<vx::MAMEDocument> doc;
    std::optional<Counts> counts;
    auto read = [&] {
        if (expat) {
            XML_Parser parser = XML_ParserCreate("UTF-8");
            ExpatState state;
            XML_SetUserData(parser, &state);
            XML_SetElementHandler(parser, on_start, on_end);
            bool ok = true;
            for (std::size_t at = 0; ok && at < text.size(); at += piece_size) {
                const std::size_t n = std::min(piece_size, text.size() - at);
                ok = XML_Parse(parser, text.data() + at, static_cast<int>(n), 0) == XML_STATUS_OK;
            }
            ok = ok && XML_Parse(parser, nullptr, 0, 1) == XML_STATUS_OK;
            XML_ParserFree(parser);
            if (ok) counts = state.counts;
            return;
        }
        vx::ListxmlReader reader;
        for (std::size_t at = 0; at < text.size(); at += piece_size) {
            reader.feed(std::string_view(text).substr(at, piece_size));
        }
        doc = reader.finish();
    };
    const Usage before = usage_now();
    const auto start = clock::now();
    if (on_main)
        read();
    else
        std::thread(read).join();
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    const Usage after = usage_now();
    const Usage used{after.user - before.user, after.sys - before.sys,
                     after.minor_faults - before.minor_faults};
    if (!expat && doc) counts = count(*doc);
    report(counts, seconds, &used);
    return 0;
}
