// Storage that crosses the converter's interface: a block of bytes that is
// either owned (allocated with malloc, so that the holder may hand it on and
// free it with free()) or a view of someone else's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace whatwg {

class Block {
 public:
  Block() noexcept = default;

  static Block view(const void* data, size_t size) noexcept {
    Block b;
    b.data_ = static_cast<const uint8_t*>(data);
    b.size_ = size;
    return b;
  }

  // Allocates `size` bytes (at least one, so that an empty owned block still
  // has a distinct address). Throws std::bad_alloc when memory runs out.
  static Block allocate(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    Block b;
    b.owned_ = static_cast<uint8_t*>(p);
    b.data_ = b.owned_;
    b.size_ = size;
    return b;
  }

  Block(Block&& other) noexcept { swap(other); }
  Block& operator=(Block&& other) noexcept {
    Block(std::move(other)).swap(*this);
    return *this;
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { std::free(owned_); }

  const uint8_t* data() const noexcept { return data_; }
  uint8_t* mutable_data() noexcept { return owned_; }
  size_t size() const noexcept { return size_; }
  bool owned() const noexcept { return owned_ != nullptr; }

  // Sets the used size of an owned block to `size` (no more than it has),
  // returning memory to the allocator when the block shrinks a lot.
  void shrink_to(size_t size) noexcept {
    if (owned_ == nullptr || size >= size_) return;
    if (size < size_ / 2 || size_ - size > 4096) {
      if (void* p = std::realloc(owned_, size == 0 ? 1 : size)) {
        owned_ = static_cast<uint8_t*>(p);
        data_ = owned_;
      }
    }
    size_ = size;
  }

  // Makes an owned block `size` bytes long (at least what it has), keeping
  // its contents. Throws std::bad_alloc when memory runs out.
  void grow_to(size_t size) {
    if (size <= size_) return;
    void* p = std::realloc(owned_, size);
    if (p == nullptr) throw std::bad_alloc();
    owned_ = static_cast<uint8_t*>(p);
    data_ = owned_;
    size_ = size;
  }

  // Sets the used size (no more than it has) and keeps the memory: for
  // short-lived blocks, where handing memory back would only make the next
  // allocation of the same size start from fresh pages.
  void truncate(size_t size) noexcept {
    if (size < size_) size_ = size;
  }

  // Gives up ownership of the malloc'ed block; the caller frees it.
  uint8_t* release() noexcept {
    uint8_t* p = owned_;
    owned_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    return p;
  }

  void swap(Block& other) noexcept {
    std::swap(owned_, other.owned_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  uint8_t* owned_ = nullptr;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

using Bytes = Block;

// Text is Latin-1 (one byte per code point, all below U+0100) or UTF-16 code
// units in the machine's byte order.
enum class TextForm : uint8_t { Latin1, Utf16 };

struct TextView {
  TextForm form = TextForm::Latin1;
  const void* data = nullptr;
  size_t length = 0;  // in code units

  static TextView latin1(const uint8_t* p, size_t n) noexcept { return {TextForm::Latin1, p, n}; }
  static TextView utf16(const char16_t* p, size_t n) noexcept { return {TextForm::Utf16, p, n}; }
  const uint8_t* latin1_data() const noexcept { return static_cast<const uint8_t*>(data); }
  const char16_t* utf16_data() const noexcept { return static_cast<const char16_t*>(data); }
};

struct Text {
  TextForm form = TextForm::Latin1;
  Block block;

  size_t length() const noexcept {
    return form == TextForm::Latin1 ? block.size() : block.size() / sizeof(char16_t);
  }
  TextView view() const noexcept { return {form, block.data(), length()}; }
};

}  // namespace whatwg
