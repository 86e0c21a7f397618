#include "platform/heap_advice.h"

#include "platform/fd.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#endif

namespace vx {

#if defined(__linux__) && defined(__GLIBC__)

namespace {

constexpr std::uintptr_t huge_page = 2u << 20;
// glibc gives each further arena heaps of this size, aligned to it (HEAP_MAX_SIZE on 64-bit).
constexpr std::uintptr_t arena_heap = sizeof(void*) == 8 ? 64u << 20 : 1u << 20;
// malloc's growth step for the main heap while an advisor lives, and glibc's default.
constexpr int main_heap_pad = 32 << 20;
constexpr int default_pad = 128 * 1024;

struct Mapping {
    std::uintptr_t start = 0, end = 0;
    bool readable = false, writable = false, shared = false;
    bool anonymous = false;  // no file and no name
    bool main_heap = false;  // "[heap]"
};

std::vector<Mapping> read_mappings() {
    std::vector<Mapping> out;
    auto file = open_file("/proc/self/maps", O_RDONLY);
    if (!file) return out;
    auto read = read_to_end(file->get());
    if (!read) return out;
    const std::string& text = *read;
    // start-end perms offset dev inode [path]
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        Mapping m;
        char* after = nullptr;
        const std::string l(line);
        m.start = std::strtoull(l.c_str(), &after, 16);
        if (*after != '-') continue;
        m.end = std::strtoull(after + 1, &after, 16);
        if (*after != ' ' || std::strlen(after) < 5) continue;
        m.readable = after[1] == 'r';
        m.writable = after[2] == 'w';
        m.shared = after[4] == 's';
        // Skip offset, device and inode; what is left is the path, if any.
        const char* p = after + 5;
        unsigned long long inode = 0;
        for (int field = 0; field < 3; ++field) {
            while (*p == ' ') ++p;
            const char* f = p;
            while (*p && *p != ' ') ++p;
            if (field == 2) inode = std::strtoull(std::string(f, p).c_str(), nullptr, 10);
        }
        while (*p == ' ') ++p;
        const std::string_view path(p);
        m.anonymous = inode == 0 && path.empty();
        m.main_heap = path == "[heap]";
        out.push_back(m);
    }
    return out;
}

void advise(std::uintptr_t start, std::uintptr_t end) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    start = (start + page - 1) & ~(page - 1);
    end &= ~(page - 1);
    if (end - start < huge_page || end <= start) return;
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

HeapAdvisor::~HeapAdvisor() {
    if (padded_) ::mallopt(M_TOP_PAD, default_pad);
}

void HeapAdvisor::advise_block(void* block, std::size_t size) {
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    advise(start, start + size);
}

void HeapAdvisor::look(std::uintptr_t at) {
    const std::vector<Mapping> maps = read_mappings();
    std::size_t i = 0;
    while (i < maps.size() && !(maps[i].start <= at && at < maps[i].end)) ++i;
    if (i == maps.size()) {
        // Not mapped as far as we can tell; look again only elsewhere.
        lo_ = at;
        hi_ = at + 1;
        return;
    }
    const Mapping& found = maps[i];
    if (found.main_heap) {
        // The main heap grows by brk, each step a mapping of its own until advised; only large
        // steps leave room for huge pages before malloc writes there.
        if (!padded_) {
            ::mallopt(M_TOP_PAD, main_heap_pad);
            padded_ = true;
        }
        advise(found.start, found.end);
        lo_ = found.start;
        hi_ = found.end;
        return;
    }
    lo_ = found.start;
    hi_ = found.end;
    if (!found.anonymous || found.shared || !found.writable) return;

    // A further arena's heap: writable from its start, the rest reserved without access.
    // Check that the whole reservation looks like that before touching it.
    const std::uintptr_t base = at & ~(arena_heap - 1);
    const std::uintptr_t limit = base + arena_heap;
    std::size_t first = i;
    while (first > 0 && maps[first].start > base && maps[first - 1].end == maps[first].start &&
           maps[first - 1].anonymous && !maps[first - 1].shared && maps[first - 1].writable) {
        --first;
    }
    if (maps[first].start > base) return;
    std::uintptr_t reserved = 0;  // where the part without access begins
    std::uintptr_t covered = maps[first].start;
    for (std::size_t j = first; j < maps.size() && covered < limit; ++j) {
        const Mapping& m = maps[j];
        if (m.start != covered || !m.anonymous || m.shared) return;
        if (m.writable && m.readable) {
            if (reserved) return;  // writable again after the reserve: not a heap
        } else if (!m.writable && !m.readable) {
            if (!reserved) reserved = std::max(m.start, base);
        } else {
            return;
        }
        covered = m.end;
    }
    if (covered < limit) return;
    if (reserved && reserved < limit) {
        // malloc would open this up a page at a time; opened now it is writable when it
        // would be anyway, only sooner.
        if (::mprotect(reinterpret_cast<void*>(reserved), limit - reserved,
                       PROT_READ | PROT_WRITE) != 0) {
            return;
        }
    }
    advise(base, limit);
    lo_ = base;
    hi_ = limit;
}

#else

HeapAdvisor::~HeapAdvisor() = default;
void HeapAdvisor::advise_block(void*, std::size_t) {}
void HeapAdvisor::look(std::uintptr_t at) {
    lo_ = at;
    hi_ = at + 1;
}

#endif

}  // namespace vx
