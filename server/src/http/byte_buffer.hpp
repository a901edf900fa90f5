#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace defview {

// A plain growable byte buffer: `size` bytes in use out of `capacity`. Unlike std::string it
// never zero-fills the room a read is about to overwrite.
class ByteBuffer {
public:
    explicit ByteBuffer(std::size_t capacity) : data_(new char[capacity]), capacity_(capacity) {}

    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t room() const { return capacity_ - size_; }
    char* end() { return data_.get() + size_; }
    void commit(std::size_t bytes) { size_ += bytes; }
    void clear() { size_ = 0; }

    // Keeps [offset, size) and moves it to the front.
    void discardFront(std::size_t offset) {
        if (offset >= size_) {
            size_ = 0;
            return;
        }
        std::memmove(data_.get(), data_.get() + offset, size_ - offset);
        size_ -= offset;
    }

    void append(const char* bytes, std::size_t count) {
        if (count > room()) reserve(size_ + count);
        std::memcpy(end(), bytes, count);
        size_ += count;
    }

    // Grows to at least `capacity`, keeping the bytes in use.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        std::unique_ptr<char[]> bigger(new char[capacity]);
        std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = capacity;
    }

    // Back to `capacity` when it grew past it and the bytes in use fit.
    void shrinkTo(std::size_t capacity) {
        if (capacity_ <= capacity || size_ > capacity) return;
        std::unique_ptr<char[]> smaller(new char[capacity]);
        std::memcpy(smaller.get(), data_.get(), size_);
        data_ = std::move(smaller);
        capacity_ = capacity;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

}  // namespace defview
