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

// The process's spare blocks: a large block given back is kept here (of
// 64 KiB to 128 MiB each, up to 128 MiB in all) instead of being freed, and
// the next allocation that fits takes it, on any thread. A call's output and
// intermediate blocks are short-lived and of much the same size from one
// call to the next (a long decoded text goes back once the runtime has
// copied it into a string); reusing them saves
// the page faults of fresh memory, which cost more than the conversion
// itself for fast codecs.
// Out of memory: std::bad_alloc, or a trap in a build without exceptions
// (WebAssembly), whose host then drops the instance.
[[noreturn]] inline void fail_allocation() {
#if defined(__cpp_exceptions)
  throw std::bad_alloc();
#else
  __builtin_trap();
#endif
}

namespace block_cache {
void* take(size_t size, size_t& capacity) noexcept;
void give(void* p, size_t capacity) noexcept;
// Frees every spare block now; blocks given back later are kept again. (For
// tests, which need to start from no spares.)
void free_spares() noexcept;
}  // namespace block_cache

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
    const size_t wanted = size == 0 ? 1 : size;
    size_t capacity = wanted;
    void* p = block_cache::take(wanted, capacity);
    if (p == nullptr) p = std::malloc(wanted);
    if (p == nullptr) fail_allocation();
    Block b;
    b.owned_ = static_cast<uint8_t*>(p);
    b.data_ = b.owned_;
    b.size_ = size;
    b.capacity_ = capacity;
    return b;
  }

  Block(Block&& other) noexcept { swap(other); }
  Block& operator=(Block&& other) noexcept {
    Block(std::move(other)).swap(*this);
    return *this;
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() {
    if (owned_ != nullptr) block_cache::give(owned_, capacity_);
  }

  const uint8_t* data() const noexcept { return data_; }
  uint8_t* mutable_data() noexcept { return owned_; }
  size_t size() const noexcept { return size_; }
  bool owned() const noexcept { return owned_ != nullptr; }
  // The memory an owned block holds: a spare block taken for it may be up
  // to four times its size (0 for a view).
  size_t capacity() const noexcept { return capacity_; }

  // Makes an owned block `size` bytes long (at least what it has), keeping
  // its contents. Throws std::bad_alloc when memory runs out.
  void grow_to(size_t size) {
    if (size <= size_) return;
    if (size > capacity_) {
      void* p = std::realloc(owned_, size);
      if (p == nullptr) fail_allocation();
      owned_ = static_cast<uint8_t*>(p);
      data_ = owned_;
      capacity_ = size;
    }
    size_ = size;
  }

  // Sets the used size (no more than it has) and keeps the memory. (Pages
  // past the used size that were never written take no memory.)
  void truncate(size_t size) noexcept {
    if (size < size_) size_ = size;
  }

  // Gives up ownership of the malloc'ed block; the caller frees it.
  uint8_t* release() noexcept {
    uint8_t* p = owned_;
    owned_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    return p;
  }

  void swap(Block& other) noexcept {
    std::swap(owned_, other.owned_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  uint8_t* owned_ = nullptr;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // what malloc gave, for an owned block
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
