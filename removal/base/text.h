// A byte buffer that owns its memory: either grown with realloc, so that a
// large buffer is moved by remapping pages rather than by copying them, or a
// read-only mapping of a file, so that a large input is never copied at all.
#pragma once

#include <sys/mman.h>

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

namespace tamsel {

class Text {
    // Frees or unmaps, whichever the memory needs.
    struct Release {
        std::size_t mappedSize;  // 0 (as value-initialised) for memory from realloc
        void (*beforeUnmap)(const void*) noexcept;  // null as value-initialised
        void operator()(char* p) const {
            if (mappedSize != 0) {
                if (beforeUnmap != nullptr) beforeUnmap(p);
                ::munmap(p, mappedSize);
            } else {
                std::free(p);
            }
        }
    };
    using Owned = std::unique_ptr<char, Release>;

public:
    Text() = default;
    explicit Text(std::string_view bytes) {
        Reserve(bytes.size());
        if (!bytes.empty()) std::char_traits<char>::copy(data_.get(), bytes.data(), bytes.size());
        size_ = bytes.size();
    }

    // Takes over `size` bytes mapped at `address` (by mmap), to be unmapped
    // when the text goes, after beforeUnmap(address) when it is given. Such a
    // text is read-only: it cannot grow.
    static Text Mapping(void* address, std::size_t size, void (*beforeUnmap)(const void*) noexcept = nullptr) {
        Text text;
        text.data_ = Owned(static_cast<char*>(address), Release{size, beforeUnmap});
        text.size_ = text.capacity_ = size;
        return text;
    }

    // Makes room for at least `capacity` bytes; throws std::bad_alloc.
    void Reserve(std::size_t capacity) {
        assert(!mapped());
        if (capacity <= capacity_) return;
        void* grown = std::realloc(data_.get(), capacity);
        if (grown == nullptr) throw std::bad_alloc();
        data_.release();
        data_.reset(static_cast<char*>(grown));
        capacity_ = capacity;
    }

    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    void Resize(std::size_t size) { size_ = size; }  // within capacity
    std::string_view view() const { return {data_.get(), size_}; }
    bool mapped() const { return data_.get_deleter().mappedSize != 0; }

private:
    Owned data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tamsel
