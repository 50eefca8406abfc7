// A byte buffer that owns its memory, grown with realloc so that a large
// buffer is moved by remapping pages rather than by copying them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

namespace tamsel {

class Text {
public:
    Text() = default;
    explicit Text(std::string_view bytes) {
        Reserve(bytes.size());
        if (!bytes.empty()) std::char_traits<char>::copy(data_.get(), bytes.data(), bytes.size());
        size_ = bytes.size();
    }

    // Makes room for at least `capacity` bytes; throws std::bad_alloc.
    void Reserve(std::size_t capacity) {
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

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tamsel
