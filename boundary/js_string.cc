#include "boundary/js_string.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace boundary {

StringRead read_utf8(napi_env env, napi_value value, std::string& out) {
  // A short string (every label) is read in one call: the runtime writes
  // whole characters only, so when at least four bytes of the buffer are
  // left over (a character takes at most four), nothing was cut off.
  char small[64];
  size_t copied = 0;
  napi_status s = napi_get_value_string_utf8(env, value, small, sizeof small, &copied);
  if (s != napi_ok) return {s, false};
  if (copied + 4 < sizeof small) {
    out.assign(small, copied);
    return {};
  }

  size_t length = 0;
  s = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (s != napi_ok) return {s, false};

  std::string buffer(length + 1, '\0');
  size_t written = 0;
  s = napi_get_value_string_utf8(env, value, buffer.data(), length + 1, &written);
  if (s != napi_ok) return {s, true};
  buffer.resize(std::min(written, length + 1));
  out = std::move(buffer);
  return {};
}

StringRead read_label(napi_env env, napi_value value, LabelText& out) {
  char16_t small[LabelText::kSmall];
  size_t copied = 0;
  // The runtime writes at most one unit less than the buffer's size: when
  // even less came back, that was the whole string.
  if (napi_get_value_string_utf16(env, value, small, std::size(small), &copied) == napi_ok &&
      copied + 1 < std::size(small)) {
    char16_t any = 0;
    for (size_t k = 0; k < copied; ++k) {
      any |= small[k];
      out.small_[k] = static_cast<char>(small[k]);
    }
    if (any < 0x80) {
      out.size_ = copied;
      out.long_ = false;
      return {};
    }
  }
  out.long_ = true;
  return read_utf8(env, value, out.text_);
}

namespace {

// One scratch block per thread for the text of an encode call, of up to
// kScratchMaxUnits units. It is handed out to one text at a time (a call
// that runs JavaScript while its text is held, to describe a failing label,
// can call encode again: that text gets a block of its own).

struct Scratch {
  std::unique_ptr<char16_t[]> units;
  size_t capacity = 0;
  bool in_use = false;
};
thread_local Scratch scratch;

// The output block, taken from malloc so that its failure is a null the
// caller can step around.
struct OutputBlock {
  uint8_t* bytes = nullptr;
  size_t capacity = 0;
  ~OutputBlock() { std::free(bytes); }
};
thread_local OutputBlock output;

}  // namespace

uint8_t* output_block(size_t bytes) noexcept {
  if (output.capacity < bytes) {
    // Its contents need not survive the growth, so no realloc.
    std::free(output.bytes);
    output.bytes = static_cast<uint8_t*>(std::malloc(bytes));
    output.capacity = output.bytes == nullptr ? 0 : bytes;
  }
  return output.bytes;
}

Utf16Text::Utf16Text(Utf16Text&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      scratch_(std::exchange(other.scratch_, false)),
      own_(std::move(other.own_)) {}

Utf16Text& Utf16Text::operator=(Utf16Text&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    scratch_ = std::exchange(other.scratch_, false);
    own_ = std::move(other.own_);
  }
  return *this;
}

Utf16Text::~Utf16Text() { release(); }

void Utf16Text::release() noexcept {
  if (scratch_) scratch.in_use = false;
  own_ = whatwg::Block();
  data_ = nullptr;
  length_ = 0;
  scratch_ = false;
}

char16_t* Utf16Text::reserve(size_t units) {
  release();
  if (!scratch.in_use && units <= kScratchMaxUnits) {
    if (scratch.capacity < units) {
      scratch.units.reset();
      scratch.capacity = 0;
      scratch.units = std::make_unique_for_overwrite<char16_t[]>(units);
      scratch.capacity = units;
    }
    scratch.in_use = true;
    scratch_ = true;
    data_ = scratch.units.get();
  } else {
    own_ = whatwg::Block::allocate(units * sizeof(char16_t));
    data_ = reinterpret_cast<char16_t*>(own_.mutable_data());
  }
  return data_;
}

StringRead fill_utf16(napi_env env, napi_value value, size_t length, Utf16Text& out) {
  // Every unit the text uses is written by the runtime; no need to clear.
  char16_t* units = out.reserve(length + 1);
  size_t written = 0;
  napi_status s = napi_get_value_string_utf16(env, value, units, length + 1, &written);
  if (s != napi_ok) return {s, true};
  out.set_length(std::min(written, length + 1));
  return {};
}

}  // namespace boundary
