#include "platform/heap_advice.h"

#include "platform/fd.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <dlfcn.h>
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

// Whether the malloc that the program calls is glibc's own, and not a sanitizer's or another
// allocator's put in its place: only then are blocks laid out as below.
bool glibc_malloc_in_use() {
    static const bool in_use = [] {
        void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!libc) return false;
        void* own = ::dlsym(libc, "malloc");
        void* called = ::dlsym(RTLD_DEFAULT, "malloc");
        ::dlclose(libc);
        return own && own == called;
    }();
    return in_use;
}

// glibc's malloc puts the size of each block's chunk just before the block, with flags in its
// low bits, and starts each heap of a further arena with this record (malloc/arena.c).
constexpr std::size_t chunk_mmapped = 0x2;
constexpr std::size_t chunk_non_main_arena = 0x4;
struct ArenaHeapHead {
    void* arena;
    ArenaHeapHead* prev;
    std::size_t size;           // in use by malloc, from the heap's start
    std::size_t mprotect_size;  // made writable by malloc, from the heap's start
};

std::size_t chunk_flags(std::uintptr_t block) {
    std::size_t head = 0;
    std::memcpy(&head, reinterpret_cast<const void*>(block - sizeof head), sizeof head);
    return head & 0x7;
}

// Whether [start, end) is covered by private anonymous mappings that are all readable and
// writable, or all without access.
bool covered(const std::vector<Mapping>& maps, std::uintptr_t start, std::uintptr_t end,
             bool writable) {
    for (const Mapping& m : maps) {
        if (start >= end) break;
        if (m.end <= start) continue;
        if (m.start > start || !m.anonymous || m.shared) return false;
        if (writable ? !(m.readable && m.writable) : (m.readable || m.writable)) return false;
        start = m.end;
    }
    return start >= end;
}

}  // namespace

HeapAdvisor::~HeapAdvisor() {
    if (padded_) ::mallopt(M_TOP_PAD, default_pad);
}

void HeapAdvisor::advise_block(void* block, std::size_t size) {
    // Only a block that glibc mapped on its own is the caller's alone.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    if (!block || !glibc_malloc_in_use() || !(chunk_flags(start) & chunk_mmapped)) return;
    advise(start, start + size);
}

void HeapAdvisor::look(std::uintptr_t at) {
    // Nothing here is touched unless glibc's malloc says it is its heap. Each answer holds for
    // the whole range it covers, so the same range is not looked at again.
    lo_ = at;
    hi_ = at + 1;
    if (!glibc_malloc_in_use()) {
        lo_ = 0;
        hi_ = ~std::uintptr_t{0};
        return;
    }
    const std::size_t flags = chunk_flags(at);
    if (flags & chunk_mmapped) return;
    const std::vector<Mapping> maps = read_mappings();

    if (!(flags & chunk_non_main_arena)) {
        // The main arena: the main heap grows by brk, each step a mapping of its own until
        // advised; only large steps leave room for huge pages before malloc writes there.
        for (const Mapping& m : maps) {
            if (!(m.start <= at && at < m.end)) continue;
            lo_ = m.start;
            hi_ = m.end;
            if (!m.main_heap) return;  // where the main arena went when brk could not grow
            if (!padded_) {
                ::mallopt(M_TOP_PAD, main_heap_pad);
                padded_ = true;
            }
            advise(m.start, m.end);
            return;
        }
        return;
    }

    // A further arena's heap: one reservation, aligned to its size, whose head tells how much of
    // it malloc has made writable; the rest is reserved without access. The maps must agree
    // before the head is read and before the rest is touched.
    const std::uintptr_t base = at & ~(arena_heap - 1);
    const std::uintptr_t limit = base + arena_heap;
    lo_ = base;
    hi_ = limit;
    if (!covered(maps, base, base + sizeof(ArenaHeapHead), true)) return;
    ArenaHeapHead head{};
    std::memcpy(&head, reinterpret_cast<const void*>(base), sizeof head);
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t writable_end = base + head.mprotect_size;
    if (head.arena == nullptr || head.size > head.mprotect_size ||
        head.mprotect_size > arena_heap || head.mprotect_size % page != 0 ||
        at < base + sizeof head || at >= base + head.size ||
        !covered(maps, base, writable_end, true) ||
        (writable_end < limit && !covered(maps, writable_end, limit, false))) {
        return;
    }
    if (writable_end < limit) {
        // malloc would open this up a page at a time; opened now it is writable when it
        // would be anyway, only sooner.
        if (::mprotect(reinterpret_cast<void*>(writable_end), limit - writable_end,
                       PROT_READ | PROT_WRITE) != 0) {
            return;
        }
    }
    advise(base, limit);
}

void return_free_heap_pages() {
    // glibc's trim walks glibc's own arenas, which another allocator leaves unset.
    if (glibc_malloc_in_use()) ::malloc_trim(0);
}

#else

HeapAdvisor::~HeapAdvisor() = default;
void return_free_heap_pages() {}
void HeapAdvisor::advise_block(void*, std::size_t) {}
void HeapAdvisor::look(std::uintptr_t at) {
    lo_ = at;
    hi_ = at + 1;
}

#endif

}  // namespace vx
