#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace vx {

class RecordArena;

// A share of a RecordArena (config/record_arena.h), which lives while any share of it does: a
// copy keeps the arena, the end of a share lets go of it, and the last one to go unmaps it.
// Empty when made so or moved from.
class KeptArena {
public:
    KeptArena() noexcept = default;
    // A new share of `arena`, which must be alive: made, or kept by another share.
    explicit KeptArena(RecordArena& arena) noexcept : arena_(&arena) { keep(arena_); }
    KeptArena(const KeptArena& other) noexcept : arena_(other.arena_)
    {
        if (arena_) keep(arena_);
    }
    KeptArena(KeptArena&& other) noexcept : arena_(other.arena_) { other.arena_ = nullptr; }
    KeptArena& operator=(KeptArena other) noexcept
    {
        swap(other);
        return *this;
    }
    ~KeptArena()
    {
        if (arena_) let_go(arena_);
    }

    void swap(KeptArena& other) noexcept { std::swap(arena_, other.arena_); }

    RecordArena* get() const noexcept { return arena_; }
    RecordArena* operator->() const noexcept { return arena_; }
    explicit operator bool() const noexcept { return arena_ != nullptr; }

private:
    static void keep(RecordArena* arena) noexcept;
    static void let_go(RecordArena* arena) noexcept;

    RecordArena* arena_ = nullptr;
};

// A list of records: its elements in one block of its own, or, for a list read from MAME, in
// the list's arena (config/record_arena.h), which the list then keeps alive. A plain value: a
// copy copies every element into a block of its own, and a list moved elsewhere takes the
// arena along, so neither ever depends on where it came from. Growing a list that lies in an
// arena moves its elements into a block of their own first.
template <typename T>
class RecordList {
    static_assert(std::is_nothrow_move_constructible_v<T>);

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;

    RecordList() noexcept = default;
    RecordList(std::initializer_list<T> items) { copy_from(items.begin(), items.size()); }
    RecordList(const std::vector<T>& items) { copy_from(items.data(), items.size()); }
    RecordList(std::vector<T>&& items)
    {
        reserve(items.size());
        for (T& item : items) emplace_back(std::move(item));
    }
    RecordList(const RecordList& other) { copy_from(other.data_, other.size_); }
    RecordList(RecordList&& other) noexcept
        : data_(other.data_),
          size_(other.size_),
          capacity_(other.capacity_),
          arena_(std::move(other.arena_))
    {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    RecordList& operator=(const RecordList& other)
    {
        if (this != &other) {
            RecordList copy(other);
            swap(copy);
        }
        return *this;
    }
    RecordList& operator=(RecordList&& other) noexcept
    {
        RecordList taken(std::move(other));
        swap(taken);
        return *this;
    }
    // The arena, if the elements lie there, is let go of after them.
    ~RecordList() { free_elements(); }

    void swap(RecordList& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        arena_.swap(other.arena_);
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    const T* cbegin() const noexcept { return data_; }
    const T* cend() const noexcept { return data_ + size_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T& at(std::size_t i) { return i < size_ ? data_[i] : out_of_range(); }
    const T& at(std::size_t i) const { return i < size_ ? data_[i] : out_of_range(); }
    T& front() noexcept { return data_[0]; }
    const T& front() const noexcept { return data_[0]; }
    T& back() noexcept { return data_[size_ - 1]; }
    const T& back() const noexcept { return data_[size_ - 1]; }

    void reserve(std::size_t n)
    {
        if (n > capacity_ || arena_) move_to_block(std::max<std::size_t>(n, size_));
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        if (size_ == capacity_ || arena_) return emplace_back_grown(std::forward<Args>(args)...);
        T* made = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
        ++size_;
        return *made;
    }

    friend bool operator==(const RecordList& a, const RecordList& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const RecordList& a, const std::vector<T>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    friend class RecordArena;

    // `size` elements that lie in the arena that `arena` keeps.
    RecordList(T* data, std::uint32_t size, KeptArena arena) noexcept
        : data_(data), size_(size), capacity_(size), arena_(std::move(arena))
    {}

    static std::uint32_t checked(std::size_t n)
    {
        if (n > UINT32_MAX) throw std::length_error("RecordList");
        return static_cast<std::uint32_t>(n);
    }
    [[noreturn]] static T& out_of_range() { throw std::out_of_range("RecordList::at"); }

    void copy_from(const T* items, std::size_t n)
    {
        reserve(n);
        for (std::size_t i = 0; i < n; ++i) emplace_back(items[i]);
    }

    // Ends the elements, and frees their block; elements in an arena stay its memory.
    void free_elements() noexcept
    {
        std::destroy(data_, data_ + size_);
        if (!arena_) std::allocator<T>().deallocate(data_, capacity_);
    }

    void move_to_block(std::size_t capacity)
    {
        const std::uint32_t n = checked(capacity);
        T* block = std::allocator<T>().allocate(n);
        std::uninitialized_move(data_, data_ + size_, block);
        const std::uint32_t size = size_;
        free_elements();
        data_ = block;
        size_ = size;
        capacity_ = n;
        arena_ = {};  // the elements lie in the arena no more
    }

    template <typename... Args>
    T& emplace_back_grown(Args&&... args)
    {
        const std::size_t capacity =
            arena_ ? std::size_t{size_} + 1 : std::max<std::size_t>(4, std::size_t{capacity_} * 2);
        const std::uint32_t n = checked(capacity);
        T* block = std::allocator<T>().allocate(n);
        // Made first: the arguments may name an element of this list.
        T* made;
        try {
            made = ::new (static_cast<void*>(block + size_)) T(std::forward<Args>(args)...);
        } catch (...) {
            std::allocator<T>().deallocate(block, n);
            throw;
        }
        std::uninitialized_move(data_, data_ + size_, block);
        const std::uint32_t size = size_;
        free_elements();
        data_ = block;
        size_ = size + 1;
        capacity_ = n;
        arena_ = {};  // the elements lie in the arena no more
        return *made;
    }

    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;  // of the block; of a list in an arena, its size
    KeptArena arena_;             // where the elements lie, if in an arena
};

}  // namespace vx
